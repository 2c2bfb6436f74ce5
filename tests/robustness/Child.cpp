/*
 * Runs a function or a program in a child process and turns its end into a ChildOutcome. Both
 * runners set an alarm in the child, reap it and measure the time taken. A forked function sends
 * its string through a pipe, which the parent drains before it waits. An executed program writes
 * to unlinked temporary files, which the parent reads after the wait.
 */
#include "tests/robustness/Child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace vyrn::test {
namespace {

using Clock = std::chrono::steady_clock;

void WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Giving up here is silent: the reader just gets a shorter string.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return s;
    s.append(buf, static_cast<std::size_t>(n));
  }
}

// A scratch file that the child writes and the parent reads back, unlinked at once so nothing is
// left behind whatever happens.
int AnonymousFile() {
  // mkostemp fills in the X characters in place, so this must be a writable array.
  char name[] = "/tmp/vyrn-child-XXXXXX";
  const int fd = ::mkostemp(name, O_CLOEXEC);
  if (fd >= 0) ::unlink(name);
  return fd;
}

// The child's duplicated descriptor shares its file offset with this one, so without the rewind
// the read would start where the child stopped writing. Closes fd.
std::string ReadBack(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string s = ReadAll(fd);
  ::close(fd);
  return s;
}

void Wait(pid_t pid, ChildOutcome& outcome) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
}

}  // namespace

bool ChildOutcome::TimedOut() const { return !exited && signal == SIGALRM; }

std::string ChildOutcome::Describe() const {
  if (exited) return "exit " + std::to_string(exitCode);
  // Tested before the general signal case, since a timeout is also a death by signal.
  if (TimedOut()) return "ran past its time (" + std::to_string(elapsed.count()) + " s)";
  if (signal) return "killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  return "did not start";
}

ChildOutcome RunForked(const std::function<std::string()>& body, unsigned seconds) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return outcome;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(seconds);
    int code = 0;
    std::string result;
    // An exception that got out would unwind into the caller's code inside the child, which would
    // then run on as a second copy of the test.
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("uncaught: ") + e.what();
      code = 3;
    } catch (...) {
      result = "uncaught: an exception of unknown type";
      code = 3;
    }
    WriteAll(fds[1], result);
    ::_exit(code);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return outcome;
  }
  // Reading comes before waiting because a pipe holds a limited amount: a child with a long result
  // would block in write until its alarm.
  outcome.out = ReadAll(fds[0]);  // ends when the child has gone, however it went
  ::close(fds[0]);
  Wait(pid, outcome);
  outcome.elapsed = Clock::now() - start;
  return outcome;
}

ChildOutcome RunTool(const std::vector<std::string>& argv, unsigned seconds) {
  ChildOutcome outcome;
  std::vector<char*> args;
  // The pointers borrow from argv, and the array is built before the fork because allocating is
  // not async-signal-safe.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int out = AnonymousFile(), err = AnonymousFile();
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The closing null counts, so a size below 2 means that argv was empty.
  if (out < 0 || err < 0 || in < 0 || args.size() < 2) return outcome;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::alarm(seconds);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in);
  // A program that cannot be executed shows up here as exit 127.
  if (pid > 0) Wait(pid, outcome);
  outcome.elapsed = Clock::now() - start;
  outcome.out = ReadBack(out);
  outcome.err = ReadBack(err);
  return outcome;
}

}  // namespace vyrn::test
