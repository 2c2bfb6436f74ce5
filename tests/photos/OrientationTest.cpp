// JPEG photos with an EXIF orientation are read upright by every loader, and as stored when the
// process asks for that.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "photos/Decoders.h"
#include "photos/Orientation.h"
#include "photos/PictureLoading.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

// The stored 3 x 2 fixture, one grey level a pixel:  A B C
//                                                    D E F
constexpr char kStored[] = "ABCDEF";
std::uint8_t Level(char c) { return static_cast<std::uint8_t>((c - 'A') * 50); }

Picture Labelled(const std::string& rows, std::int32_t w) {
  const auto h = static_cast<std::int32_t>(rows.size()) / w;
  Picture p(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint8_t v = Level(rows[std::size_t(y * w + x)]);
      std::uint8_t* px = p.Row(y) + 3 * x;
      px[0] = px[1] = px[2] = v;
    }
  return p;
}

std::string StoredJpeg() {
  test::JpegOptions options;
  options.quality = 100;
  options.grey = true;
  return test::EncodeJpeg(Labelled(kStored, 3), options);
}

class RowCollector : public PictureRowSink {
 public:
  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    picture = Picture(w, h);
    return {0, 0, w, h};
  }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    std::copy(pixels, pixels + picture.RowBytes(), picture.Row(y));
  }
  Picture picture;
};

// Every way a photo is read, by its file's name.
Picture ReadEachWay(int way, const std::string& path) {
  switch (way) {
    case 0: {
      Picture p;
      LoadPhotoFile(path, p);
      return p;
    }
    case 1: {
      RowCollector rows;
      FileBytes bytes;
      VisitPhotoFileRows(path, rows, bytes);
      return rows.picture;
    }
    case 2:
      return LoadViewPictureFile(path);
    default: {  // not for the name of a view
      const Picture whole = LoadViewPictureFile(path);
      return DecodeJpegRegion(path, 0, 0, whole.Width(), whole.Height());
    }
  }
}

struct Turn {
  int orientation;
  std::int32_t width;  // of the upright picture
  const char* upright;
};

TEST(Orientation, EveryValueStandsUprightInEveryLoader) {
  const Turn turns[] = {
      {1, 3, "ABCDEF"}, {2, 3, "CBAFED"}, {3, 3, "FEDCBA"}, {4, 3, "DEFABC"},
      {5, 2, "ADBECF"}, {6, 2, "DAEBFC"}, {7, 2, "FCEBDA"}, {8, 2, "CFBEAD"},
  };
  const fs::path dir = test::ScratchDir("orientation");
  const std::string stored = StoredJpeg();
  for (const Turn& t : turns)
    for (const bool bigEndian : {false, true}) {
      const std::string jpeg = test::WithExifOrientation(stored, t.orientation, bigEndian);
      ASSERT_EQ(JpegOrientation(test::Bytes(jpeg), jpeg.size()), t.orientation);
      const std::string path = (dir / "photo.jpg").string();
      test::WriteFileBytes(path, jpeg);
      // The same stream as both views of a multi-picture file: each view is turned by its own tag.
      const std::string mpo = (dir / "pair.mpo").string();
      test::WriteFileBytes(mpo, test::MakeMpo({jpeg, jpeg}));
      const std::string view = PhotoViewNames(mpo)[1];
      const Picture expected = Labelled(t.upright, t.width);
      for (const std::string& name : {path, view})
        for (int way = 0; way < (name == path ? 4 : 3); ++way) {
          SCOPED_TRACE("orientation " + std::to_string(t.orientation) + (bigEndian ? " MM " : " II ") + name +
                       " way " + std::to_string(way));
          const Picture got = ReadEachWay(way, name);
          ASSERT_EQ(got.Width(), expected.Width());
          ASSERT_EQ(got.Height(), expected.Height());
          EXPECT_LE(test::Compare(got, expected).max, 3);
        }
      SetAutoOrient(false);
      for (int way = 0; way < 4; ++way) EXPECT_LE(test::Compare(ReadEachWay(way, path), Labelled(kStored, 3)).max, 3);
      SetAutoOrient(true);
    }
}

TEST(Orientation, DamagedOrMissingTagsReadAsStored) {
  const std::string stored = StoredJpeg();
  std::string outOfRange = test::WithExifOrientation(stored, 9, false);
  std::string zero = test::WithExifOrientation(stored, 0, false);
  // The directory claims more entries than the segment holds.
  std::string overlong = test::WithExifOrientation(stored, 6, false);
  overlong[2 + 4 + 6 + 8] = '\x7F';
  std::string truncated = test::WithExifOrientation(stored, 6, false).substr(0, 2 + 4 + 6 + 20);
  for (const std::string& bytes : {stored, outOfRange, zero, overlong, truncated, std::string("\xFF\xD8", 2)})
    EXPECT_EQ(JpegOrientation(test::Bytes(bytes), bytes.size()), 1);
}

// Real files written by another program: each of the seven turned copies stands like the
// original once upright.
TEST(Orientation, SampleFilesStandLikeTheOriginal) {
  const fs::path dir = test::SharedData() / "jpeg-pillow";
  if (!fs::exists(dir / "hopper.jpg")) GTEST_SKIP() << "no sample files";
  Picture original;
  LoadPhotoFile((dir / "hopper.jpg").string(), original);
  for (int o = 2; o <= 8; ++o) {
    Picture upright;
    LoadPhotoFile((dir / ("hopper_orientation_" + std::to_string(o) + ".jpg")).string(), upright);
    ASSERT_EQ(upright.Width(), original.Width()) << o;
    ASSERT_EQ(upright.Height(), original.Height()) << o;
    EXPECT_LE(test::Compare(upright, original).mean, 6.0) << o;
  }
}

}  // namespace
}  // namespace vyrn
