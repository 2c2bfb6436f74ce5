#pragma once
// Running code that may crash or hang without taking the test with it: a forked child for a
// function of the core, an exec'd child for the batch tool. Every child carries an alarm, so a
// hang ends as SIGALRM instead of a stuck suite, and the outcome says how the child ended.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vyrn::test {

struct ChildOutcome {
  bool exited = false;   // ended through exit(); exitCode is valid
  int exitCode = -1;
  int signal = 0;        // the signal that ended it (SIGALRM: it ran past its time)
  std::string out, err;  // forked: what the function returned; tool: its stdout and stderr
  std::chrono::duration<double> elapsed{};

  bool TimedOut() const;
  // "exit 1", "killed by signal 11 (Segmentation fault)", "ran past its time", ...
  std::string Describe() const;
};

// Runs `body` in a forked child with an alarm of `seconds`; the string it returns comes back in
// `out`. An exception that escapes `body` is reported in `out` as "uncaught: <what>" (exit 3).
ChildOutcome RunForked(const std::function<std::string()>& body, unsigned seconds);

// Runs the program argv[0] (a path, not searched) with the given arguments, stdin from /dev/null,
// stdout and stderr captured, under an alarm of `seconds`.
ChildOutcome RunTool(const std::vector<std::string>& argv, unsigned seconds);

}  // namespace vyrn::test
