#pragma once
// The tool run as a separate process from the cli tests, and argument lists put together.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/output/Subprocess.h"

namespace vyrn::test {

using Args = std::vector<std::string>;

// `vyrn` with `args`, run in `workDir`.
inline RunResult Vyrn(Args args, const std::filesystem::path& workDir) {
  args.insert(args.begin(), VYRN_TOOL);
  return RunProgram(args, workDir);
}

inline Args Concat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The names of the entries of `dir`.
inline std::set<std::string> FilesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace vyrn::test
