#pragma once
// Helpers shared by the tests: where the third-party sample files are, and scratch folders.
#include <filesystem>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn::test {

// ../shared/data as given by the build (VYRN_SHARED_DATA); empty path when it is absent, so a
// test can GTEST_SKIP() cleanly.
std::filesystem::path SharedData();
// A fresh, empty folder for one test, removed and recreated on each call with the same name, and
// removed with everything in it when the test's process ends (VYRN_KEEP_SCRATCH=1, or =name for
// the folders of that name, keeps them and says where).
std::filesystem::path ScratchDir(const std::string& name);
// Whole file as bytes.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// Every regular file below `dir`, sorted.
std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& dir);
// A JPEG file's bytes for `picture`, encoded with libjpeg.
struct JpegOptions {
  int quality = 95;
  bool progressive = false;
  int restartRows = 0;      // restart markers every so many rows of blocks; 0 = none
  int lumaH = 2, lumaV = 2; // luminance sampling factors (2, 2: chroma at half size both ways)
  int chromaH = 1, chromaV = 1;  // both chroma components' sampling factors
  bool grey = false;             // one luminance component
  bool arithmetic = false;       // arithmetic instead of Huffman coding
};
std::string EncodeJpeg(const Picture& picture, const JpegOptions& options);
inline std::string EncodeJpeg(const Picture& picture, int quality = 95, bool progressive = false) {
  return EncodeJpeg(picture, JpegOptions{quality, progressive});
}

}  // namespace vyrn::test
