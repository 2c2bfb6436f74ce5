#pragma once
// Helpers shared by the tests: where the third-party sample files are, and scratch folders.
#include <filesystem>
#include <string>

namespace vyrn::test {

// ../shared/data as given by the build (VYRN_SHARED_DATA); empty path when it is absent, so a
// test can GTEST_SKIP() cleanly.
std::filesystem::path SharedData();
// A fresh, empty folder for one test, removed and recreated on each call with the same name.
std::filesystem::path ScratchDir(const std::string& name);
// Whole file as bytes.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vyrn::test
