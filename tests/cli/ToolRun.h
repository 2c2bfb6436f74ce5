#pragma once
// The tool run as a separate process from the cli tests, and argument lists put together.
#include <filesystem>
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

}  // namespace vyrn::test
