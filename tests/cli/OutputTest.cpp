// Where `vyrn` writes its pictures: the kind of file the name asks for, standard output, things
// that are not plain files, and what an interrupted run leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "common/Picture.h"
#include "photos/PictureLoading.h"
#include "tests/cli/ToolRun.h"
#include "tests/output/Subprocess.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Most tests start the tool through Vyrn and compare its output with a plain BMP from a second run
// of the same command, or with the first bytes of the format. The terminal test and the signal
// tests start the process themselves, because they need a pseudo-terminal or the process id. A
// listing of the scratch folder after the run shows that no temporary or stray file is left. The
// FIFO test reads on threads of its own, as the tool can block until somebody reads.
const fs::path kSamples = fs::path(VYRN_SOURCE_DIR) / "samples";

// Repeating the five samples makes a merge longer without more test data: Samples(4) gives 20
// photos.
Args Samples(int times = 1) {
  Args photos;
  for (int t = 0; t < times; ++t)
    for (int i = 1; i <= 5; ++i) photos.push_back((kSamples / ("view" + std::to_string(i) + ".jpg")).string());
  return photos;
}

using test::Concat;

using test::FilesIn;
using test::Vyrn;

bool SamePixels(const Picture& a, const Picture& b) {
  // The sizes have to agree before the rows are compared, or the loop could read past the end of
  // the smaller picture.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  // Goes row by row over 3 bytes a pixel, so only pixels count and not how the rows lie in memory.
  for (std::int32_t y = 0; y < a.Height(); ++y)
    if (!std::equal(a.Row(y), a.Row(y) + 3 * a.Width(), b.Row(y))) return false;
  return true;
}

const Args kPattern = {"pattern", "--size", "64x40", "--scale", "12000"};
// Samples() reads kSamples while globals are being initialized, so this has to stay below it.
const Args kMerge = Concat({"merge", "--quiet", "--size", "64x40", "--crop", "0,0,640,400"}, Samples());

struct NameCase {
  const char* name;
  Args command;
  std::string output;
  std::string signature;  // the file's first bytes; empty: refused with exit 2
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class OutputName : public ::testing::TestWithParam<NameCase> {};

// PNG for .png, BMP for .bmp and for any other name; lossy kinds are refused. A PNG holds the same
// pixels as the BMP of the same run.
TEST_P(OutputName, DecidesTheKindOfFile) {
  const NameCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("cli-name-") + c.name);
  const auto r = Vyrn(Concat(c.command, {"-o", c.output}), dir);
  if (c.signature.empty()) {
    EXPECT_EQ(r.exitCode, 2);
    // Only the first line is compared; whatever follows it on stderr is left open.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "vyrn: " + c.output +
                  ": the picture is saved as PNG or BMP only (.png, .bmp): lossy compression and chroma subsampling "
                  "would smear the sub-pixel stripes the screen needs");
    // A refused name must leave nothing at all, not even an empty file.
    EXPECT_TRUE(FilesIn(dir).empty());
    return;
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(dir / c.output).substr(0, c.signature.size()), c.signature);
  // The same command under a .bmp name gives the pixels to compare with. For out.png this checks
  // the PNG writer; for "out" and "out.tif" the loader has to go by the content, since the name
  // does not tell BMP.
  ASSERT_EQ(Vyrn(Concat(c.command, {"-o", "reference.bmp"}), dir).exitCode, 0);
  Picture written, reference;
  LoadPhotoFile((dir / c.output).string(), written);
  LoadPhotoFile((dir / "reference.bmp").string(), reference);
  EXPECT_TRUE(SamePixels(written, reference));
}

// The eight bytes that begin every PNG file. The hex escape ends before the P, as P is no hex
// digit.
const std::string kPng = "\x89PNG\r\n\x1a\n";
INSTANTIATE_TEST_SUITE_P(Names, OutputName,
                         ::testing::Values(NameCase{"PatternPng", kPattern, "out.png", kPng},
                                           NameCase{"PatternUpperCasePng", kPattern, "OUT.PNG", kPng},
                                           NameCase{"MergePng", kMerge, "out.png", kPng},
                                           NameCase{"Bmp", kPattern, "out.bmp", "BM"},
                                           NameCase{"NoExtension", kMerge, "out", "BM"},
                                           NameCase{"OtherExtension", kPattern, "out.tif", "BM"},
                                           NameCase{"Jpg", kPattern, "out.jpg", ""},
                                           NameCase{"Jpeg", kMerge, "out.JPEG", ""},
                                           NameCase{"Webp", kMerge, "out.webp", ""},
                                           NameCase{"Heic", kPattern, "out.heic", ""},
                                           NameCase{"Avif", kPattern, "out.avif", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardOutput, TakesThePictureWhenItIsNotATerminal) {
  const fs::path dir = test::ScratchDir("cli-stdout");
  for (const Args& command : {kPattern, kMerge}) {
    const auto r = Vyrn(Concat(command, {"-o", "-"}), dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(Vyrn(Concat(command, {"-o", "file.bmp"}), dir).exitCode, 0);
    // The bytes on standard output are those of the BMP file, with no text mixed in.
    EXPECT_EQ(r.out, test::ReadFileBytes(dir / "file.bmp")) << command[0];
    // Also shows that "-" was not taken as the name of a file.
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"file.bmp"});
  }
}

TEST(StandardOutput, IsRefusedOnATerminal) {
  const fs::path dir = test::ScratchDir("cli-stdout-tty");
  Args args = Concat({VYRN_TOOL}, Concat(kPattern, {"-o", "-"}));
  // execv wants an array of writable strings that ends with a null pointer. The pointers lead into
  // args, which must not change from here on. All this is built before the fork, leaving the child
  // only chdir and execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  // The child gets the new terminal as its standard input, output and error; the parent reads all
  // of it from master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // If execv fails, _exit ends the child at once, so that it does not go on as a second copy of
  // the test program.
  if (pid == 0) {
    if (::chdir(dir.c_str()) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string text;
  char buffer[4096];
  // On Linux the read fails with EIO once the child has closed its side, which ends the loop; a
  // read broken off by a signal is tried again.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << text;
  // The terminal turns each "\n" into "\r\n", so the first line ends at the "\r".
  EXPECT_EQ(text.substr(0, text.find('\r')), "vyrn: standard output is a terminal: send the picture to a file or a pipe");
}

// A FIFO given to -o or --gif is written, not replaced: its reader gets the file.
TEST(NotAPlainFile, FifosForThePictureAndTheGif) {
  const fs::path dir = test::ScratchDir("cli-fifo");
  ASSERT_EQ(::mkfifo((dir / "picture").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "views").c_str(), 0600), 0);
  const auto readAll = [](const fs::path& fifo) {
    // Without O_NONBLOCK the open would wait for a writer, and forever if the tool never opened
    // the FIFO.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::string bytes;
    char buffer[65536];
    // The poll has to come before the read: reading a FIFO that no writer has opened yet returns
    // 0, which would look like the end of the data. Each wait ends after 20 seconds, so a tool
    // that writes nothing cannot hang the test.
    for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 20000) > 0;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
      // A result of 0 means that the writer has closed the FIFO; EAGAIN only means that no data is
      // there yet.
      if (n == 0 || (n < 0 && errno != EAGAIN)) break;
    }
    ::close(fd);
    return bytes;
  };
  // Each FIFO has its own thread, because a FIFO holds little and the tool would stop at a full
  // one while the test waited on the other.
  auto picture = std::async(std::launch::async, readAll, dir / "picture");
  auto gif = std::async(std::launch::async, readAll, dir / "views");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both readers open
  const auto r = Vyrn(Concat(kMerge, {"--gif", "views", "-o", "picture"}), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(picture.get().substr(0, 2), "BM");
  EXPECT_EQ(gif.get().substr(0, 6), "GIF89a");
  // A finished file renamed over the FIFO would show up here as a regular file.
  EXPECT_EQ(fs::status(dir / "picture").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status(dir / "views").type(), fs::file_type::fifo);
  EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"picture", "views"}));
}

// A folder of views reached through links: the files the links name are replaced, the links stay.
TEST(NotAPlainFile, ViewsThroughLinks) {
  const fs::path dir = test::ScratchDir("cli-views-links");
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "elsewhere");
  test::WriteFileBytes(dir / "elsewhere" / "first.png", "earlier");
  // A link's target counts from the folder the link is in: views leads to real, and
  // real/view01.png to elsewhere/first.png. view02.png has no link and becomes a new file in real.
  fs::create_symlink("real", dir / "views");
  fs::create_symlink("../elsewhere/first.png", dir / "real" / "view01.png");
  const auto r = Vyrn({"views", "--quiet", "--depth", (kSamples / "depth-map.png").string(), "--count", "2", "-o",
                       "views", (kSamples / "depth-photo.jpg").string()},
                      dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "views"));
  EXPECT_TRUE(fs::is_symlink(dir / "real" / "view01.png"));
  // The new picture must arrive in the file at the end of the link, in place of "earlier".
  EXPECT_EQ(test::ReadFileBytes(dir / "elsewhere" / "first.png").substr(0, 4), "\x89PNG");
  EXPECT_EQ(FilesIn(dir / "real"), (std::set<std::string>{"view01.png", "view02.png"}));
  EXPECT_EQ(FilesIn(dir / "elsewhere"), std::set<std::string>{"first.png"});
}

struct SignalCase {
  const char* name;
  Args args;
  std::string watched;  // a file in the folder whose name starts so shows that the writing is on
  int signal;
  // For example SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
  int shellStatus;
  std::set<std::string> filesAfter;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

// Ctrl-C, a kill or a closed terminal in the middle of the work: the temporaries go, an earlier
// output stays as it was, and the shell sees 128 + the signal's number.
TEST_P(Interrupted, LeavesNoTemporaryBehind) {
  const SignalCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("cli-signal-") + c.name);
  // Put there for every row, so out.bmp is also expected after the views run, which does not write
  // it.
  test::WriteFileBytes(dir / "out.bmp", "earlier result");
  Args args = Concat({VYRN_TOOL}, c.args);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Changes the folder in the child only; the test process keeps its own.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The child starts with the signal's default action, whatever the test runner set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // A signal that the parent ignores stays ignored across exec, as SIGHUP does under nohup, so it
  // is set back for the child. The set counts only with the POSIX_SPAWN_SETSIGDEF flag below.
  sigaddset(&defaults, c.signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so 0 is the success to check for.
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  bool seen = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  // waitpid returns 0 while the tool still runs. Any other result ends the loop, so a run that
  // finishes early does not use up the 20 seconds.
  while (!seen && std::chrono::steady_clock::now() < until && ::waitpid(pid, &status, WNOHANG) == 0) {
    // Searches subfolders too, since views are written into one. The watched names end with a dot,
    // so "out.bmp." matches a temporary but not the out.bmp that was there before.
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().filename().string().rfind(c.watched, 0) == 0) seen = true;
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // When a temporary was seen, the loop has not collected the child yet, so pid still belongs to
  // it and the signal cannot reach another process.
  if (seen) {
    ::kill(pid, c.signal);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(seen) << "the run ended before it wrote anything";
  // An exit with status 130 and a death by SIGINT look the same to a shell, so both are turned
  // into one number.
  const int shellStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  EXPECT_EQ(shellStatus, c.shellStatus);
  EXPECT_EQ(FilesIn(dir), c.filesAfter);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.bmp"), "earlier result");
}

// Twenty photos at 7680 x 4320 with a GIF besides keep the run busy long enough for the loop to
// catch a temporary.
const Args kLongMerge = Concat({"merge", "--quiet", "--size", "7680x4320", "--gif", "out.gif", "-o", "out.bmp"}, Samples(4));
// 64 is the largest count the tool takes, and view64.png is the last name in the folder.
const Args kManyViews = {"views",
                         "--quiet",
                         "--count",
                         "64",
                         "--depth",
                         (kSamples / "depth-map.png").string(),
                         "-o",
                         "views",
                         (kSamples / "depth-photo.jpg").string()};

// The rows watch different outputs, so the signals arrive while different files are being written.
INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    ::testing::Values(SignalCase{"MergeInterrupt", kLongMerge, "out.bmp.", SIGINT, 130, {"out.bmp"}},
                      SignalCase{"MergeTerminate", kLongMerge, "out.gif.", SIGTERM, 143, {"out.bmp"}},
                      SignalCase{"MergeHangUp", kLongMerge, "out.bmp.", SIGHUP, 129, {"out.bmp"}},
                      // The folder the run made goes with the views in it.
                      SignalCase{"Views", kManyViews, "view64.png.", SIGTERM, 143, {"out.bmp"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyrn
