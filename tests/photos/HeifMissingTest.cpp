// A process whose libheif cannot be loaded under the file name VYRN_LIBHEIF_NAME (test suite
// VYRN_LIBHEIF_CASE): every HEIF decode fails with the same message, which begins with
// VYRN_LIBHEIF_FAILURE, and photos of the other kinds decode as ever. Built once for a library
// that does not exist and once for one that exists but is not libheif (as an older libheif
// lacking a function would be).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

std::string FailureOf(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const Error& e) {
    return e.what();
  }
  return "decoded";
}

TEST(VYRN_LIBHEIF_CASE, EveryHeifDecodeSaysWhyAndOtherPhotosDecode) {
  SetLibheifNameForTesting(VYRN_LIBHEIF_NAME);
  const std::string heif = std::string("\0\0\0\x10", 4) + "ftypheic" + std::string(4, '\0');
  const std::string first = FailureOf([&] { DecodeHeif(Bytes(heif), heif.size()); });
  EXPECT_EQ(first.rfind(VYRN_LIBHEIF_FAILURE, 0), 0u) << first;
  EXPECT_NE(first.find(VYRN_LIBHEIF_NAME), std::string::npos) << "the loader's text is kept: " << first;
  EXPECT_EQ(first.back(), ')');

  const std::filesystem::path dir = test::ScratchDir("heif-missing");
  test::WriteFileBytes(dir / "photo.heic", heif);
  Picture target(2, 1);
  EXPECT_EQ(FailureOf([&] { DecodeHeif(Bytes(heif), heif.size()); }), first);
  EXPECT_EQ(FailureOf([&] { DecodeHeifDepth(Bytes(heif), heif.size()); }), first);
  EXPECT_EQ(FailureOf([&] { LoadPhotoFile((dir / "photo.heic").string(), target); }), first);
  EXPECT_EQ(target, Picture(2, 1));

  Picture photo(5, 3);
  photo.Row(2)[1] = 90;
  test::WriteFileBytes(dir / "photo.jpg", test::EncodeJpeg(photo));
  test::WriteFileBytes(dir / "photo.png", test::EncodePng(photo));
  LoadPhotoFile((dir / "photo.png").string(), target);
  EXPECT_EQ(target, photo);
  LoadPhotoFile((dir / "photo.jpg").string(), target);
  EXPECT_EQ(target.Width(), 5);
}

}  // namespace
}  // namespace vyrn
