// The tool run as a separate process, the way scripts use it: exit status, stderr, and the files
// it leaves.
#include <fcntl.h>
#include <gif_lib.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <sstream>

#include "common/Error.h"
#include "photos/PictureLoading.h"
#include "tests/cli/ToolRun.h"
#include "tests/output/Subprocess.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using test::Args;

// Drives the built program from outside: a test makes a scratch folder, runs the tool there so
// that relative output names land in it, then compares exit status, stderr and the folder's
// listing with what it expects. Plain runs go through Vyrn, while RunWithStderrOn starts the
// process itself where it matters whether stderr is a pipe or a terminal. The two parameterised
// suites also build their scratch folder from the case name, so names within a suite must differ.
// Sample photos are named from the source folder, because the child runs elsewhere.
const fs::path kSource = VYRN_SOURCE_DIR;

// The list counts from 0 and the files from 1: SamplePhotos()[1] is view2.jpg.
Args SamplePhotos() {
  Args photos;
  for (int i = 1; i <= 5; ++i) photos.push_back((kSource / "samples" / ("view" + std::to_string(i) + ".jpg")).string());
  return photos;
}

using test::Concat;
using test::Vyrn;

// Looks one level deep and counts folders as entries. The set makes comparisons independent of the
// order in which the directory is read, and a leftover temporary shows up as an extra name.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Reads four bytes, lowest first, so 36 00 00 00 in hex gives 54. The cast to an unsigned byte
// keeps a char of 0x80 or more from spreading its sign over the higher bits. The caller must make
// sure that at + 3 lies inside b.
std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// Checks the header fields at their places in the BMP format: file size at 2, width at 18, height
// at 22, bits per pixel at 28. The size check comes first because the reads below need those
// bytes. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectBmp24(const fs::path& file, std::uint32_t w, std::uint32_t h) {
  const std::string b = test::ReadFileBytes(file);
  ASSERT_GE(b.size(), 54u) << file;
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(U32(b, 2), b.size());
  EXPECT_EQ(U32(b, 18), w);
  EXPECT_EQ(U32(b, 22), h);
  EXPECT_EQ(b[28], 24);
}

TEST(VyrnTool, MergesTheSamplesIntoABmpThatPillowReads) {
  const fs::path dir = test::ScratchDir("cli-merge");
  const auto r = Vyrn(Concat({"merge", "--quiet", "-o", "merged.bmp"}, SamplePhotos()), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(FilesIn(dir), std::set<std::string>{"merged.bmp"});
  ExpectBmp24(dir / "merged.bmp", 1280, 800);
  // 1280 x 800 pixels of 3 bytes are 3072000, plus 54 bytes of headers. A row of 3840 bytes is a
  // multiple of 4 and needs no padding.
  EXPECT_EQ(fs::file_size(dir / "merged.bmp"), 3072054u);

  // The skip ends the test, so it stands after the checks that need no Python.
  const std::string python = test::PythonWithPillow();
  if (python.empty()) GTEST_SKIP() << "no Python with Pillow";
  // A merge of the sample scene has many colours; a black or flat picture would mean lost views.
  const auto check = test::RunProgram(
      {python, "-c",
       "import sys; from PIL import Image\n"
       "im = Image.open(sys.argv[1]); im.load()\n"
       "print(im.format, im.mode, im.size[0], im.size[1], len(im.getcolors(1 << 24)) > 1000)",
       (dir / "merged.bmp").string()});
  // getcolors returns None when a picture has more colours than its limit. 1 << 24 is as many as
  // 24-bit pixels can have, so len gets a list here.
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, "BMP RGB 1280 800 True\n");
}

TEST(VyrnTool, ProgressBarAndGifOfTheViews) {
  const fs::path dir = test::ScratchDir("cli-gif");
  const auto r = Vyrn(Concat({"merge", "--progress", "--gif", "views.gif", "-o", "merged.bmp"}, SamplePhotos()), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"merged.bmp", "views.gif"}));
  // One line redrawn in place, ending full with a newline.
  EXPECT_EQ(r.err.substr(0, 2), "\r[");
  // Without this check a shorter text would make size() - 7 wrap round, and substr would throw.
  ASSERT_GE(r.err.size(), 7u);
  EXPECT_EQ(r.err.substr(r.err.size() - 7), "] 100%\n");
  // A bar that printed a new line for each step would still pass the two checks above; the count
  // catches it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

  int error = 0;
  // The lambda fits DGifCloseFile, which also takes an error pointer, to a one-argument deleter.
  // unique_ptr does not call it on null, so a failed open reaches the ASSERT below without a
  // close.
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpenFileName((dir / "views.gif").c_str(), &error),
                                                           [](GifFileType* g) { DGifCloseFile(g, nullptr); });
  ASSERT_TRUE(gif) << GifErrorString(error);
  ASSERT_EQ(DGifSlurp(gif.get()), GIF_OK);
  EXPECT_EQ(gif->ImageCount, 10);  // 5 views forwards and back
  // The frames keep the proportions of the 1280 x 800 merge: 200 * 800 / 1280 = 125.
  EXPECT_EQ(gif->SWidth, 200);
  EXPECT_EQ(gif->SHeight, 125);
}

// Where the tool's stderr goes, and what arrives there.
enum class Stderr { kPipe, kTerminal };

// exitCode stays -1 when the tool could not be started or did not exit by itself; no real exit
// status is negative.
struct StreamResult {
  int exitCode = -1;
  std::string err;  // on a terminal stdout arrives here too
};

// Collects what arrives until no writer is left. Callers read first and wait for the process
// afterwards: a child blocked on a full pipe would never end if the parent were already waiting
// for it.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read broken off by a signal (EINTR) is simply tried again; other errors count as the end,
    // and the text so far is returned.
    if (got > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
      return text;  // end of the pipe, or EIO once the terminal's last writer has gone
  }
}

// Also reaps the child. An end by a signal gives -1, so a crash cannot pass for an exit status.
int ExitCodeOf(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both branches follow the same order: start the child in workDir, read its output to the end,
// then collect the exit status. They differ in what the child gets as stderr.
StreamResult RunWithStderrOn(Stderr kind, Args args, const fs::path& workDir) {
  args.insert(args.begin(), VYRN_TOOL);
  // The pointers lead into the strings of args, so args must not change from here until the child
  // has started. exec needs the closing null.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  StreamResult r;
  if (kind == Stderr::kTerminal) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    // The child runs on the new terminal with stdin, stdout and stderr. If chdir or execv fails it
    // must leave by _exit, since a normal exit would run the test program's own cleanup a second
    // time; 127 then shows up as the exit code. As chdir comes first, a relative tool path would
    // be looked up in workDir.
    if (pid == 0) {
      if (::chdir(workDir.c_str()) == 0) ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    r.err = ReadAll(master);
    ::close(master);
    r.exitCode = ExitCodeOf(pid);
    return r;
  }
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdout is thrown away, so err holds stderr alone in this branch.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The actions run in the order they are added: the write end must become descriptor 2 before the
  // original is closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = 0;
  const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent has closed its own write end by now; had it stayed open, the read would never see
  // the end of the pipe. After a failed start no writer is left either, so this returns at once
  // with an empty text.
  r.err = ReadAll(pipeFds[0]);
  ::close(pipeFds[0]);
  if (started) r.exitCode = ExitCodeOf(pid);
  return r;
}

// One run of the bar test. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct BarCase {
  const char* name;
  Stderr where;
  Args options;
  bool barShown;
};

class VyrnProgressBar : public ::testing::TestWithParam<BarCase> {};

// The bar belongs on a terminal: a pipe or a log gets none unless asked for.
TEST_P(VyrnProgressBar, OnlyOnATerminalUnlessAskedFor) {
  const BarCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("cli-bar-") + c.name);
  // The case's options stand before the photos. The small size and the fixed crop are the same in
  // each case, so only the stream and the options decide about the bar.
  const auto r = RunWithStderrOn(
      c.where, Concat(Concat({"merge", "--size", "64x40", "--crop", "0,0,64,40", "-o", "out.bmp"}, c.options), SamplePhotos()),
      dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  if (c.barShown) {
    EXPECT_EQ(r.err.substr(0, 2), "\r[") << r.err;
    // Searched for rather than compared with the end of the text, because a terminal may turn the
    // final "\n" into "\r\n".
    EXPECT_NE(r.err.find("] 100%"), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
  ExpectBmp24(dir / "out.bmp", 64, 40);
}

// PipeForcedThenQuiet passes both switches and expects no bar: the later -q wins over --progress.
INSTANTIATE_TEST_SUITE_P(Streams, VyrnProgressBar,
                         ::testing::Values(BarCase{"Pipe", Stderr::kPipe, {}, false},
                                           BarCase{"PipeForced", Stderr::kPipe, {"--progress"}, true},
                                           BarCase{"PipeForcedThenQuiet", Stderr::kPipe, {"--progress", "-q"}, false},
                                           BarCase{"Terminal", Stderr::kTerminal, {}, true},
                                           BarCase{"TerminalQuiet", Stderr::kTerminal, {"--quiet"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Among several photos the one that fails is named before the reader's own message, which stays
// as the desktop program shows it.
TEST(VyrnTool, NamesTheFailingPhotoAmongSeveral) {
  // The first 600 bytes of view2.jpg still begin like a JPEG, so this fails in the decoder, unlike
  // "nonsense", which is no picture at all.
  const std::string truncatedJpeg = test::ReadFileBytes(SamplePhotos()[1]).substr(0, 600);
  const struct {
    const char* name;
    std::map<int, std::string> broken;  // photo number (0..6) and its bytes
    // Without --crop the tool takes the crop from the first photo, so that photo is needed before
    // the others; the last two cases cover this path.
    bool crop;
    int named;
  } cases[] = {
      {"not a picture in the middle", {{3, "nonsense"}}, true, 3},
      {"truncated JPEG last", {{6, truncatedJpeg}}, true, 6},
      {"two broken: the first in order", {{2, truncatedJpeg}, {3, "nonsense"}}, true, 2},
      {"a later one broken, the first centres the crop", {{3, "nonsense"}}, false, 3},
      {"the first broken, so no crop to centre", {{0, "nonsense"}}, false, 0},
  };
  const char* names[] = {"view0.jpg", "view1.jpg", "view2.jpg", "view3.jpg", "view4.jpg", "view5.jpg", "view6.jpg"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = test::ScratchDir("cli-named");
    Args args = {"merge", "-o", "out.bmp"};
    if (c.crop) args = Concat(args, {"--crop", "0,0,64,40"});
    for (int i = 0; i < 7; ++i) {
      const auto it = c.broken.find(i);
      // Seven photos come from five samples, so numbers 5 and 6 repeat view1.jpg and view2.jpg.
      test::WriteFileBytes(dir / names[i], it != c.broken.end() ? it->second
                                                                 : test::ReadFileBytes(SamplePhotos()[i % 5]));
      args.push_back(names[i]);
    }
    std::string reason;
    // The expected reason comes from loading the same file in this process, so no library's
    // wording is written into the test. The loader gets the full path and the tool the bare name,
    // so the two texts agree only while the reason does not contain the path.
    try {
      Picture photo;
      LoadPhotoFile((dir / names[c.named]).string(), photo);
    } catch (const Error& e) {
      // The tool adds what the library said to the loader's own words.
      reason = e.what() + (e.Detail().empty() ? "" : " (" + e.Detail() + ")");
    }
    // An empty reason means the broken file loaded after all, and the case would prove nothing.
    ASSERT_NE(reason, "");
    const auto r = Vyrn(args, dir);
    EXPECT_EQ(r.exitCode, 1);
    // Compares the whole of stderr, so a second message about another broken photo would fail the
    // test too.
    EXPECT_EQ(r.err, "vyrn: " + std::string(names[c.named]) + ": " + reason + "\n");
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
  }
}

TEST(VyrnTool, DrawsThePattern) {
  const fs::path dir = test::ScratchDir("cli-pattern");
  const auto r = Vyrn({"pattern", "--size", "64x32", "--scale", "12000", "-o", "pattern.bmp"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Only the header and the file's length are checked here, not the pixels of the pattern.
  ExpectBmp24(dir / "pattern.bmp", 64, 32);
}

// One run that must fail: exit code 1 for a failure while working, 2 for arguments that are
// refused.
struct FailureCase {
  const char* name;
  Args args;  // "SAMPLES" stands for the five sample photos, "EMPTY" for a file of 0 bytes
  int exitCode;
  // Only the beginning of the message is compared, so a case may stop before words that vary.
  // "EMPTY" is replaced here as well.
  std::string errStart;
};
// GoogleTest finds this by its parameter type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class VyrnFailure : public ::testing::TestWithParam<FailureCase> {};

// A failed run says why on stderr and leaves no file behind; an earlier output stays as it was.
TEST_P(VyrnFailure, LeavesNoFileBehind) {
  const FailureCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("cli-fail-") + c.name);
  test::WriteFileBytes(dir / "out.bmp", "earlier result");
  // The empty photo lives in a folder of its own, so that the listing of dir at the end holds
  // nothing but out.bmp.
  const fs::path empty = test::ScratchDir("cli-fail-empty-photo") / "empty.bmp";
  test::WriteFileBytes(empty, "");
  Args args;
  for (const auto& a : c.args)
    args = a == "SAMPLES" ? Concat(args, SamplePhotos()) : Concat(args, {a == "EMPTY" ? empty.string() : a});
  const auto r = Vyrn(args, dir);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  // Finds the start of the last line, as a failing run may print other lines before its message.
  // The search begins before the final newline: in "a\nb\n" it starts at 2, finds the newline at 1
  // and leaves "b\n". A text under two characters searches from 0, so the subtraction cannot wrap.
  // With exit code 2 the message must open stderr, so the whole text is kept.
  const std::size_t line = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
  const std::string lastLine = c.exitCode == 2 ? r.err : r.err.substr(line == std::string::npos ? 0 : line + 1);
  std::string errStart = c.errStart;
  if (const std::size_t at = errStart.find("EMPTY"); at != std::string::npos) errStart.replace(at, 5, empty.string());
  EXPECT_EQ(lastLine.substr(0, errStart.size()), errStart) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(FilesIn(dir), std::set<std::string>{"out.bmp"});
  EXPECT_EQ(test::ReadFileBytes(dir / "out.bmp"), "earlier result");
}

// In GifWithoutPixels the height comes to 0 because 200 * 3 / 1280 is less than 1.
// ScaleTooSmallForTheViews gets its 64 views from a single photo, by the 8x8 quilt.
INSTANTIATE_TEST_SUITE_P(
    Runs, VyrnFailure,
    ::testing::Values(
        FailureCase{"MissingPhoto", {"merge", "-o", "out.bmp", "missing.jpg"}, 1,
                    "vyrn: missing.jpg: Cannot open file \"missing.jpg\". "},
        FailureCase{"LaterPhotoMissing", {"merge", "--crop", "0,0,64,40", "-o", "out.bmp", "SAMPLES", "gone.jpg"}, 1,
                    "vyrn: gone.jpg: Cannot open file \"gone.jpg\". "},
        FailureCase{"GifFolderMissing", {"merge", "--quiet", "--gif", "no/views.gif", "-o", "out.bmp", "SAMPLES"}, 1,
                    "vyrn: no/views.gif: Cannot create file \"no/views.gif\". No such file or directory"},
        FailureCase{"GifWithoutPixels", {"merge", "--size", "1280x3", "--gif", "views.gif", "-o", "out.bmp", "SAMPLES"},
                    1, "vyrn: views.gif: Cannot export a GIF with frames of 200 x 0 pixels"},
        FailureCase{"OutputFolderMissing", {"merge", "--quiet", "-o", "no/out.bmp", "SAMPLES"}, 1,
                    "vyrn: no/out.bmp: Cannot create file \"no/out.bmp\". No such file or directory"},
        FailureCase{"PatternFolderMissing", {"pattern", "--size", "8x8", "-o", "no/out.bmp"}, 1,
                    "vyrn: no/out.bmp: Cannot create file \"no/out.bmp\". No such file or directory"},
        // A photo without pixels gives no frame to centre the crop on.
        FailureCase{"EmptyFirstPhoto", {"merge", "--quiet", "-o", "out.bmp", "EMPTY", "SAMPLES"}, 1,
                    "vyrn: EMPTY: the photo has no pixels (the file is empty): there is nothing to centre the crop on"},
        FailureCase{"EmptyPhotoWithDepth",
                    {"merge", "--quiet", "--depth", VYRN_SOURCE_DIR "/samples/depth-map.png", "-o", "out.bmp", "EMPTY"},
                    1, "vyrn: EMPTY: the photo has no pixels (the file is empty)"},
        // A matching value or angle the engine cannot divide by is a bad argument, named.
        FailureCase{"ZeroScale", {"merge", "--quiet", "--scale", "0", "-o", "out.bmp", "SAMPLES"}, 2,
                    "vyrn: with 5 photos --scale must be at least 1 at angle 5\n"},
        FailureCase{"ScaleTooSmallForTheViews",
                    {"merge", "--quiet", "--scale", "3", "--angle", "3", "--quilt", "8x8", "-o", "out.bmp",
                     VYRN_SOURCE_DIR "/samples/view1.jpg"},
                    2, "vyrn: with 64 views --scale must be at least 4 at angle 3\n"},
        FailureCase{"ZeroAngle", {"merge", "--angle", "0", "-o", "out.bmp", "SAMPLES"}, 2,
                    "vyrn: --angle 0: the slant must be more than 0\n"},
        FailureCase{"NegativeAngle", {"merge", "--angle", "-5", "-o", "out.bmp", "SAMPLES"}, 2,
                    "vyrn: --angle -5: the slant must not be negative (--flip slants the other way)\n"},
        FailureCase{"NegativeScale", {"merge", "--scale", "-8000", "-o", "out.bmp", "SAMPLES"}, 2,
                    "vyrn: --scale -8000: the matching value must not be negative\n"},
        FailureCase{"PatternZeroAngle", {"pattern", "--angle", "0", "-o", "out.bmp"}, 2,
                    "vyrn: --angle 0: the slant must be more than 0\n"},
        FailureCase{"PatternAngleTooSmall", {"pattern", "--scale", "500", "--angle", "0.0006", "-o", "out.bmp"}, 2,
                    "vyrn: --angle 0.0006: the slant is too small for the pattern at --scale 500\n"},
        FailureCase{"BadSize", {"merge", "--size", "big", "-o", "out.bmp", "SAMPLES"}, 2, "vyrn: --size wants"},
        FailureCase{"NoPhotos", {"merge", "-o", "out.bmp"}, 2, "vyrn: no photos to merge"},
        FailureCase{"PatternScale", {"pattern", "--scale", "100", "-o", "out.bmp"}, 2, "vyrn: --scale 100 is outside"}),
    [](const auto& info) { return std::string(info.param.name); });

// The GIF takes its name before the BMP; when the BMP then cannot take its own (here a folder
// stands in its way), the GIF that was there before must come back unchanged.
TEST(VyrnTool, FailedBmpKeepsTheEarlierGif) {
  const fs::path dir = test::ScratchDir("cli-earlier-gif");
  test::WriteFileBytes(dir / "views.gif", "earlier gif");
  fs::create_directory(dir / "out.bmp");
  const auto r = Vyrn(Concat({"merge", "--quiet", "--crop", "0,0,64,40", "--gif", "views.gif", "-o", "out.bmp"},
                             SamplePhotos()),
                      dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "vyrn: out.bmp: Cannot create file \"out.bmp\". Is a directory\n");
  // The folder is still there, and no temporary or set-aside copy of the GIF remains beside it.
  EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"out.bmp", "views.gif"}));
  EXPECT_EQ(test::ReadFileBytes(dir / "views.gif"), "earlier gif");
}

// The command lines of the README's section on the tool, run as printed from the top folder of
// the repository (the outputs land in a scratch folder instead).
TEST(VyrnTool, ReadmeExamplesWorkAsPrinted) {
  std::ifstream readme(kSource / "README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  std::string text, lineText;
  bool inSection = false;
  std::vector<std::string> commands;
  while (std::getline(readme, lineText)) {
    // A heading of the second level opens or closes a section. "### " does not match, so deeper
    // headings leave the section as it is.
    if (lineText.rfind("## ", 0) == 0)
      inSection = lineText == "## The batch tool vyrn" || lineText == "## From a photo and a depth map" ||
                  lineText == "## 3D video";
    const std::string prefix = "    build/bin/vyrn ";
    // Takes off the four spaces of indentation. Each example must fit on one line, as lines are
    // not joined.
    if (inSection && lineText.rfind(prefix, 0) == 0) commands.push_back(lineText.substr(4));
  }
  // Without this a renamed heading would leave nothing to run, and the test would pass.
  ASSERT_FALSE(commands.empty()) << "no example in the README section \"The batch tool vyrn\"";

  const fs::path dir = test::ScratchDir("cli-readme");
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // Words are split at white space only, so an example with quoted arguments would not run as a
    // shell runs it. The program's name is read and dropped, because Vyrn puts the real tool in
    // front.
    std::istringstream words(command);
    Args args;
    std::string word, program;
    words >> program;
    while (words >> word) {
      // For build/samples/, substr(6) cuts off "build/" and the rest is looked up two levels above
      // the tool's path. Options and output names pass unchanged and so stay relative to the
      // scratch folder.
      if (word.find('*') == std::string::npos) {
        // A bundled sample is named from the top folder, where the README's commands run.
        // The generated ones are named from the build folder's parent, as `build/...`.
        if (word.rfind("samples/", 0) == 0)
          args.push_back((kSource / word).string());
        else if (word.rfind("build/samples/", 0) == 0)
          args.push_back((fs::path(VYRN_TOOL).parent_path().parent_path() / word.substr(6)).string());
        else
          args.push_back(word);
        continue;
      }
      // The shell's expansion, in the shell's (sorted) order, against the repository.
      glob_t found{};
      // A pattern that matches nothing is an error here, whereas a shell would usually pass it on
      // as it stands. The names are copied into args before globfree releases them.
      ASSERT_EQ(::glob((kSource / word).c_str(), 0, nullptr, &found), 0) << word;
      for (std::size_t i = 0; i < found.gl_pathc; ++i) args.push_back(found.gl_pathv[i]);
      globfree(&found);
    }
    const auto r = Vyrn(args, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Stops one short of the end because the output's name is the argument after the switch. An
    // output may also be a folder, and then each file under it must be larger than 1000 bytes.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-o" || args[i] == "--gif") {
        const fs::path written = dir / args[i + 1];
        ASSERT_TRUE(fs::exists(written)) << args[i + 1];
        for (const fs::path& file : fs::is_directory(written) ? test::FilesUnder(written) : std::vector{written})
          EXPECT_GT(fs::file_size(file), 1000u) << file;
      }
  }
}

}  // namespace
}  // namespace vyrn
