// Which reader a file name leads to, and what a load does to its target when it fails.
#include <cstdio>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <jerror.h>
#include <jpeglib.h>

#include "common/Error.h"
#include "photos/PictureLoading.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/HeifEncoders.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using test::Bmp24;
using test::Gradient;

enum class Content { kJpeg, kBmp, kPng, kGif, kTruncatedPng, kEmpty };

// Expected outcome: empty = the content's own picture; otherwise the exact message.
struct RouteCase {
  std::string name;
  Content content;
  std::string photo;
  std::string view;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

std::string ContentBytes(Content c) {
  switch (c) {
    case Content::kJpeg:
      return test::EncodeJpeg(Gradient(16, 8));
    case Content::kBmp:
      return Bmp24(Gradient(5, 3));
    case Content::kPng:
      return test::EncodePng(Gradient(6, 4), test::PngLayout::kPalette8, true);
    case Content::kGif:
      return test::Gif({.indices = std::vector<std::uint8_t>(12, 1)});
    case Content::kTruncatedPng:
      return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    case Content::kEmpty:
      break;
  }
  return {};
}

void ExpectContent(const Picture& pic, Content c) {
  switch (c) {
    case Content::kJpeg:
      EXPECT_EQ(pic.Width(), 16);
      EXPECT_EQ(pic.Height(), 8);
      EXPECT_LE(test::Compare(pic, Gradient(16, 8)).mean, 3.0);
      break;
    case Content::kBmp:
      EXPECT_EQ(pic, Gradient(5, 3));
      break;
    case Content::kPng:
      EXPECT_EQ(pic, Gradient(6, 4));
      break;
    case Content::kGif: {
      Picture red(4, 3);
      red.Fill(0, 0, 255);
      EXPECT_EQ(pic, red);
      break;
    }
    default:
      EXPECT_EQ(pic.Width(), 0);
      EXPECT_EQ(pic.Height(), 0);
  }
}

const std::string kNotValid = msg::kBitmapNotValid;
const std::string kNoSoi = msg::JpegError(JERR_NO_SOI);
const std::string kEmptyJpeg = msg::JpegError(JERR_INPUT_EMPTY);
const std::string kTruncatedPng = "PNG image is truncated";
std::string Unknown(const std::string& ext) { return msg::UnknownExtension(ext); }

const RouteCase kRoutes[] = {
    // Exactly four spellings are JPEG for computation; the view ignores letter case.
    {"IMG_01.JPG", Content::kJpeg, "", ""},
    {"img_01.jpeg", Content::kJpeg, "", ""},
    {"img_01.JPEG", Content::kJpeg, "", ""},
    {"img_01.jpg", Content::kJpeg, "", ""},
    {"a.b.JPG", Content::kJpeg, "", ""},
    {"x.jpg", Content::kBmp, kNoSoi, kNoSoi},
    {"x.bmp", Content::kBmp, "", ""},
    {"X.BMP", Content::kBmp, "", ""},
    // Other names of a JPEG stream, which no BMP file begins like, are read by their content.
    {"img_01.Jpg", Content::kJpeg, "", ""},
    {"img_01.jPeg", Content::kJpeg, "", ""},
    {"IMG_01.jfif", Content::kJpeg, "", ""},
    {"img_01.JPE", Content::kJpeg, "", ""},
    {"jpeg-without-extension", Content::kJpeg, "", ""},
    {"jpeg-named.bmp", Content::kJpeg, "", ""},
    // So is a GIF: its first frame, as the photo view shows it.
    {"x.gif", Content::kGif, "", ""},
    {"x.GIF", Content::kGif, "", ""},
    {"gif-without-extension", Content::kGif, "", ""},
    {"gif-named.jpg", Content::kGif, kNoSoi, kNoSoi},
    // A PNG file is read by its content, whatever its name.
    {"x.png", Content::kPng, "", ""},
    {"png-named.bmp", Content::kPng, "", ""},
    {"png-named.jpg", Content::kPng, "", ""},
    {"png-named.Jpg", Content::kPng, "", ""},
    {"png-without-extension", Content::kPng, "", ""},
    {"truncated.png", Content::kTruncatedPng, kTruncatedPng, kTruncatedPng},
    // Everything else is BMP for computation and unknown for the view, named as written.
    {"x.PNG", Content::kBmp, "", Unknown("PNG")},
    {"x.ico", Content::kBmp, "", Unknown("ico")},
    {"x.Emf", Content::kBmp, "", Unknown("Emf")},
    {"x.wmf", Content::kBmp, "", Unknown("wmf")},
    {"noext", Content::kBmp, "", Unknown("")},
    {"trailing.", Content::kBmp, "", Unknown("")},
    {"dir.d/noext", Content::kBmp, "", Unknown("")},
    {"dir.jpg/photo", Content::kBmp, "", Unknown("")},
    // A zero-length file is an empty picture wherever the BMP reader gets it.
    {"empty.bmp", Content::kEmpty, "", ""},
    {"empty", Content::kEmpty, "", Unknown("")},
    {"empty.jpg", Content::kEmpty, kEmptyJpeg, kEmptyJpeg},
};

class Route : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Route, PicksTheReaderByExtension) {
  const RouteCase& c = GetParam();
  const fs::path dir = test::ScratchDir("route");
  const fs::path file = dir / c.name;
  fs::create_directories(file.parent_path());
  test::WriteFileBytes(file, ContentBytes(c.content));

  Picture photo = Gradient(3, 3);
  if (c.photo.empty()) {
    LoadPhotoFile(file.string(), photo);
    ExpectContent(photo, c.content);
  } else {
    try {
      LoadPhotoFile(file.string(), photo);
      ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.photo);
    }
    EXPECT_EQ(photo, Gradient(3, 3));
  }

  if (c.view.empty()) {
    ExpectContent(LoadViewPictureFile(file.string()), c.content);
  } else {
    try {
      LoadViewPictureFile(file.string());
      ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.view);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileNames, Route, ::testing::ValuesIn(kRoutes));

// The menu entry offers the program for these kinds of picture: each of them loads as a photo,
// under the name a file manager would hand over.
TEST(LoadPhotoFile, ReadsEveryKindTheMenuEntryOffers) {
  std::string entry = test::ReadFileBytes(fs::path(VYRN_SOURCE_DIR) / "dist/vyrn-merger.desktop");
  const auto at = entry.find("\nMimeType=");
  ASSERT_NE(at, std::string::npos);
  entry = entry.substr(at + 10, entry.find('\n', at + 1) - at - 10);
  const Picture picture = Gradient(16, 8);
  const std::string heif = test::EncodeHeif(picture);
  const std::map<std::string, std::pair<const char*, std::string>> samples = {
      {"image/bmp", {"x.bmp", Bmp24(picture)}},
      {"image/jpeg", {"x.jfif", test::EncodeJpeg(picture)}},
      {"image/gif", {"x.gif", test::Gif({.indices = std::vector<std::uint8_t>(12, 2)})}},
      {"image/png", {"x.png", test::EncodePng(picture)}},
      {"image/heif", {"x.heif", heif}},
      {"image/heic", {"x.HEIC", heif}},
      {"image/avif", {"x.avif", heif}},
      {"image/x-mpo", {"x.MPO", test::MakeMpo({test::EncodeJpeg(picture), test::EncodeJpeg(picture)})}},
  };
  const fs::path dir = test::ScratchDir("menu-kinds");
  std::size_t offered = 0;
  for (std::size_t from = 0, to; from < entry.size(); from = to + 1) {
    to = std::min(entry.find(';', from), entry.size());
    const std::string type = entry.substr(from, to - from);
    if (type.empty()) continue;
    SCOPED_TRACE(type);
    ++offered;
    const auto sample = samples.find(type);
    ASSERT_NE(sample, samples.end()) << "no sample of this kind here";
    const auto& [name, bytes] = sample->second;
    if (bytes.empty()) continue;  // no HEIF encoder in this libheif
    test::WriteFileBytes(dir / name, bytes);
    Picture photo;
    EXPECT_NO_THROW(LoadPhotoFile((dir / name).string(), photo));
    EXPECT_GT(photo.Width(), 0);
  }
  EXPECT_GE(offered, 2u);
}

TEST(FileExtension, IsTheLastComponentsTail) {
  EXPECT_EQ(FileExtension("/a/b.c/d.e.JPG"), ".JPG");
  EXPECT_EQ(FileExtension("/a/b.c/d"), "");
  EXPECT_EQ(FileExtension("d."), ".");
  EXPECT_EQ(FileExtension(".hidden"), ".hidden");
}

TEST(LoadPhotoFile, FileThatCannotBeOpenedNamesPathAndReason) {
  const fs::path dir = test::ScratchDir("missing");
  const std::string missing = (dir / "gone.jpg").string();
  Picture target = Gradient(2, 2);
  try {
    LoadPhotoFile(missing, target);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  EXPECT_EQ(target, Gradient(2, 2));
  // The view reads the file only for a known extension, then fails the same way.
  EXPECT_THROW(LoadViewPictureFile((dir / "gone.GIF").string()), Error);
  try {
    LoadViewPictureFile(dir.string() + "/folder.bmp");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
  }
  fs::create_directories(dir / "folder.bmp");
  try {
    LoadPhotoFile((dir / "folder.bmp").string(), target);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + (dir / "folder.bmp").string() + "\". Is a directory");
  }
}

// Every kind of failure, early (header) or late (pixel data), leaves the target as it was.
TEST(LoadPhotoFile, FailedLoadLeavesTargetUnchanged) {
  const fs::path dir = test::ScratchDir("unchanged");
  std::string truncatedBmp = Bmp24(Gradient(8, 8));
  truncatedBmp.resize(truncatedBmp.size() - 40);
  const std::pair<const char*, std::string> failures[] = {
      {"header.bmp", "BX not a bitmap"},
      {"pixels.bmp", truncatedBmp},
      {"notjpeg.jpg", Bmp24(Gradient(4, 4))},
      {"huge.bmp", test::MakeBmp({.width = 100000, .height = 100000})},
  };
  for (const auto& [name, bytes] : failures) {
    SCOPED_TRACE(name);
    test::WriteFileBytes(dir / name, bytes);
    Picture target = Gradient(7, 5);
    EXPECT_THROW(LoadPhotoFile((dir / name).string(), target), Error);
    EXPECT_EQ(target, Gradient(7, 5));
  }
}

}  // namespace
}  // namespace vyrn
