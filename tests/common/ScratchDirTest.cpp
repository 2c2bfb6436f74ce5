// Scratch folders go when the test process that made them ends, unless asked to stay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestData.h"

// Runs the test binary again as a child that makes two scratch folders and exits, then looks from
// the parent at which of them are still on disk. VYRN_SCRATCH_CHILD in the environment tells the
// child to do the work; in an ordinary run that test skips itself.
extern char** environ;

namespace vyrn {
namespace {

namespace fs = std::filesystem;

// Run by ScratchDir.GoesWithItsProcess in a process of its own: makes a folder with a file in it.
TEST(ScratchDir, MadeInAChild) {
  if (!std::getenv("VYRN_SCRATCH_CHILD")) GTEST_SKIP() << "run by GoesWithItsProcess";
  test::WriteFileBytes(test::ScratchDir("probe") / "file", "x");
  test::WriteFileBytes(test::ScratchDir("other") / "file", "y");
}

TEST(ScratchDir, GoesWithItsProcess) {
  struct Case {
    const char* keep;  // VYRN_KEEP_SCRATCH, or none
    bool probeKept, otherKept;
  };
  for (const Case& c : {Case{nullptr, false, false}, Case{"probe", true, false}, Case{"1", true, true}}) {
    SCOPED_TRACE(c.keep ? c.keep : "(unset)");
    std::string filter = "--gtest_filter=ScratchDir.MadeInAChild";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    std::vector<std::string> env = {"VYRN_SCRATCH_CHILD=1"};
    if (c.keep) env.push_back(std::string("VYRN_KEEP_SCRATCH=") + c.keep);
    // An inherited VYRN_KEEP_SCRATCH is dropped, so the null case really runs without one and the
    // others see only their own value.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("VYRN_KEEP_SCRATCH=", 0) != 0) env.emplace_back(*e);
    // Pointers are taken only once env is complete, as a growing vector would move its strings.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A skipped child also exits with 0; the cases that expect kept files show that it really
    // wrote them.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto made = [pid](const char* name) {
      return fs::temp_directory_path() / ("vyrn-test-" + std::to_string(pid) + "-" + name);
    };
    EXPECT_EQ(fs::exists(made("probe") / "file"), c.probeKept);
    EXPECT_EQ(fs::exists(made("other") / "file"), c.otherKept);
    // Kept folders outlive the child, so they are removed here; remove_all accepts a path already
    // gone.
    fs::remove_all(made("probe"));
    fs::remove_all(made("other"));
  }
}

}  // namespace
}  // namespace vyrn
