// libheif is not part of a process until it decodes its first HEIF file. This executable links
// no libheif of its own (unlike the tests that make HEIF files), so what it sees is what the
// programs do.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "tests/support/PictureEncoders.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

bool LibheifLoaded() {
  void* library = dlopen("libheif.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Only a file type box: a HEIF file by its content, which libheif itself refuses.
const std::string kHeaderOnly = std::string("\0\0\0\x18", 4) + "ftypheic" + std::string(4, '\0') + "mif1heic";

TEST(HeifLoading, OnTheFirstHeifFileOnceForConcurrentDecodes) {
  ASSERT_FALSE(LibheifLoaded()) << "libheif is linked into the process";
  Picture photo(5, 3);
  photo.Row(1)[4] = 200;
  const std::string jpeg = test::EncodeJpeg(photo), png = test::EncodePng(photo);
  EXPECT_EQ(DecodeJpeg(Bytes(jpeg), jpeg.size()).Width(), 5);
  EXPECT_EQ(DecodePng(Bytes(png), png.size()), photo);
  EXPECT_FALSE(LibheifLoaded()) << "loaded by a photo of another kind";

  // The first HEIF decodes of the process start together on several threads: each gets
  // libheif's own message, none a half-loaded library.
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::string> messages(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      try {
        if (t % 2) {
          DecodeHeif(Bytes(kHeaderOnly), kHeaderOnly.size());
        } else {
          DecodeHeifDepth(Bytes(kHeaderOnly), kHeaderOnly.size());
        }
        messages[t] = "decoded";
      } catch (const Error& e) {
        messages[t] = e.what();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(LibheifLoaded());
  for (const std::string& message : messages) {
    EXPECT_EQ(message.rfind("HEIF error: ", 0), 0u) << message;
    EXPECT_EQ(message.find("HEIF support"), std::string::npos) << message;
    EXPECT_EQ(message, messages[0]);
  }
}

}  // namespace
}  // namespace vyrn
