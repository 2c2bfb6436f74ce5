#pragma once
// Runs a program directly (no shell) and collects its exit code and output, for tests that check
// a tool from the outside or read a file back with a second, independent reader.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestData.h"

extern char** environ;

namespace vyrn::test {

struct RunResult {
  int exitCode = -1;  // -1: the program could not be started or did not exit normally
  std::string out, err;
};

inline RunResult RunProgram(const std::vector<std::string>& argv,
                            const std::filesystem::path& workDir = {}) {
  static int serial = 0;
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("vyrn-run-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  std::filesystem::create_directories(scratch);
  const std::string outPath = (scratch / "out").string(), errPath = (scratch / "err").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  RunResult result;
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::error_code ec;
  if (std::filesystem::exists(outPath, ec)) result.out = ReadFileBytes(outPath);
  if (std::filesystem::exists(errPath, ec)) result.err = ReadFileBytes(errPath);
  std::filesystem::remove_all(scratch, ec);
  return result;
}

// A Python interpreter that can import Pillow, or empty when there is none (tests then skip).
// The first python3 on the PATH may be a private one without the system's packages.
inline std::string PythonWithPillow() {
  static const std::string found = [] {
    for (const char* candidate : {"python3", "/usr/bin/python3"})
      if (RunProgram({candidate, "-c", "import PIL.Image"}).exitCode == 0) return std::string(candidate);
    return std::string();
  }();
  return found;
}

}  // namespace vyrn::test
