/*
 * Checks how the tool's arguments become options and how bad ones are turned down. Tests of
 * accepted input call `ParseCommandLine` and look at the fields of the result. Tests of refusals
 * and of the help text go through `RunVyrn` instead, with string streams for the two outputs,
 * because there the exit status and the choice of stream matter as well. Everything runs inside
 * the test process, and the files named in the arguments are never created here.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/Vyrn.h"

namespace vyrn::cli {
namespace {

using Args = std::vector<std::string>;

// Only the output and the photos are given, so the other values checked are defaults. The angle is
// held as degrees * 10000 / 3, rounded: 16667 stands for 5 degrees.
TEST(CommandLine, MergeDefaultsAreTheMainWindowsStartValues) {
  const CommandLine line = ParseCommandLine({"merge", "-o", "out.bmp", "b.jpg", "a.jpg"});
  EXPECT_EQ(line.command, Command::Merge);
  EXPECT_EQ(line.width, 1280);
  EXPECT_EQ(line.height, 800);
  EXPECT_EQ(line.scale, 8000);
  EXPECT_EQ(line.angleValue, 16667);
  EXPECT_FALSE(line.crop);
  EXPECT_FALSE(line.flip || line.hardEdge || line.quiet);
  EXPECT_EQ(line.output, "out.bmp");
  EXPECT_EQ(line.gif, "");
  EXPECT_EQ(line.photos, (Args{"b.jpg", "a.jpg"}));  // the order given, not sorted
}

// One call mixes the ways of writing options: a value as the next argument or after `=`, options
// on both sides of a photo, and `--` before a photo whose name starts with a dash. The crop's
// value starts with a dash too and must still be read as a value, not as an option.
TEST(CommandLine, EveryMergeOption) {
  const CommandLine line = ParseCommandLine({"merge", "--size", "1920x1080", "--scale=10590", "--angle", "4.5",
                                             "--crop", "-20,100,1600,1000", "a.jpg", "--flip", "--hard-edge",
                                             "--gif", "v.gif", "--quiet", "--output=o.bmp", "--quilt", "8x6", "--",
                                             "-b.jpg"});
  EXPECT_EQ(line.width, 1920);
  EXPECT_EQ(line.height, 1080);
  EXPECT_EQ(line.scale, 10590);
  EXPECT_EQ(line.angleValue, 15000);
  ASSERT_TRUE(line.crop);
  // A negative left edge is accepted at this stage and kept as given.
  EXPECT_EQ(*line.crop, (FrameRect{-20, 100, 1600, 1000}));
  EXPECT_TRUE(line.flip && line.hardEdge && line.quiet);
  EXPECT_EQ(line.gif, "v.gif");
  EXPECT_EQ(line.output, "o.bmp");
  EXPECT_EQ(line.photos, (Args{"a.jpg", "-b.jpg"}));
  ASSERT_TRUE(line.quilt);
  EXPECT_EQ(line.quilt->Columns, 8);
  EXPECT_EQ(line.quilt->Rows, 6);
}

// The two options cancel each other: the later one sets its own flag and clears the other, so both
// are never on together. With neither, both stay off.
TEST(CommandLine, TheLaterOfQuietAndProgressCounts) {
  const struct {
    Args options;
    bool quiet, progress;
  } cases[] = {{{}, false, false},
               {{"-q"}, true, false},
               {{"--progress"}, false, true},
               {{"--quiet", "--progress"}, false, true},
               {{"--progress", "-q"}, true, false}};
  for (const auto& c : cases) {
    Args args = {"merge", "-o", "o.bmp", "a.jpg"};
    // The options go after the photo, where they have to be recognised just as well.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandLine line = ParseCommandLine(args);
    EXPECT_EQ(line.quiet, c.quiet) << ::testing::PrintToString(c.options);
    EXPECT_EQ(line.progress, c.progress) << ::testing::PrintToString(c.options);
  }
}

// Angles become degrees * 10000 / 3, rounded to the nearest whole number: 4 gives 13333.3 and so
// 13333, 5 gives 16666.7 and so 16667. Spaces around a number are ignored.
TEST(CommandLine, NumbersAreReadLikeTheWindowsBoxes) {
  const struct {
    const char* angle;
    std::int64_t value;
  } angles[] = {{"3", 10000}, {"4", 13333}, {" 4.5 ", 15000}, {"5", 16667}, {"7", 23333}, {"9", 30000}};
  for (const auto& a : angles)
    EXPECT_EQ(ParseCommandLine({"pattern", "--angle", a.angle, "-o", "p.bmp"}).angleValue, a.value) << a.angle;
  // Spaces around either number and a capital X are accepted in a size. The scale here is the
  // highest a pattern may have, and the one below the lowest; 499 and 32767 are refused in the
  // table of bad cases.
  const CommandLine size = ParseCommandLine({"pattern", "--size", " 800 X 600 ", "--scale", "32766", "-o", "p.bmp"});
  EXPECT_EQ(size.width, 800);
  EXPECT_EQ(size.height, 600);
  EXPECT_EQ(ParseCommandLine({"pattern", "--scale", "500", "-o", "p.bmp"}).scale, 500);
}

// A request for help wins over what is otherwise wrong with the line: `merge --help` has neither
// output nor photos and is still not refused.
TEST(CommandLine, HelpWherever) {
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"help"}, Args{"merge", "--help"},
                           Args{"pattern", "-o", "p.bmp", "-h"}})
    EXPECT_EQ(ParseCommandLine(args).command, Command::Help) << args[0];
}

// `message` is the reason without the leading "vyrn: ", which the test adds itself.
struct BadCase {
  Args args;
  std::string message;
};

// The test's name shows the arguments, e.g. "merge --size big -o x.bmp a.jpg".
void PrintTo(const BadCase& c, std::ostream* os) {
  // GoogleTest finds this function through the type of its argument, so it has to stay in the
  // namespace of `BadCase`.
  for (std::size_t i = 0; i < c.args.size(); ++i) *os << (i ? " " : "") << c.args[i];
}

class BadArguments : public ::testing::TestWithParam<BadCase> {};

// Exit status 2, the reason on the first line of stderr, the synopsis under it, nothing on stdout.
TEST_P(BadArguments, AreAUsageError) {
  const BadCase& c = GetParam();
  std::ostringstream out, err;
  EXPECT_EQ(RunVyrn(c.args, out, err), kExitUsage);
  const std::string text = err.str();
  // The first line must equal the message in full, so a reason that is longer, or broken over two
  // lines, fails too.
  EXPECT_EQ(text.substr(0, text.find('\n')), "vyrn: " + c.message);
  EXPECT_NE(text.find("usage: vyrn merge"), std::string::npos);
  EXPECT_EQ(out.str(), "");
}

// Some rows differ by a detail. A lone `-o` at the end has no value, while `-o=` has an empty one;
// `-ofile.jpg` is read as `-o` with the value attached. `1e30` is a valid number, but its scaled
// angle does not fit 64 bits, hence another message than for `five`. `100x11` makes 1100 views,
// above the limit of 1024. `--layout quilt` takes the next argument as its grid, so the `4` is
// refused as a grid and not taken for a video.
const BadCase kBadCases[] = {
    {{"frobnicate"}, "unknown command 'frobnicate'"},
    {{"merge", "a.jpg"}, "missing -o OUT.bmp: the picture to write"},
    {{"merge", "-o", "o.bmp"}, "no photos to merge"},
    {{"merge", "a.jpg", "-o"}, "option -o needs a value"},
    {{"merge", "-o", "", "a.jpg"}, "option -o needs a file name"},
    {{"merge", "--frob", "-o", "o.bmp", "a.jpg"}, "unknown option '--frob' for merge"},
    {{"merge", "--flip=yes", "-o", "o.bmp", "a.jpg"}, "option --flip takes no value"},
    {{"merge", "--progress=1", "-o", "o.bmp", "a.jpg"}, "option --progress takes no value"},
    {{"merge", "--size", "1280", "-o", "o.bmp", "a.jpg"}, "--size wants WIDTHxHEIGHT, such as 1280x800, not '1280'"},
    {{"merge", "--size", "abcx800", "-o", "o.bmp", "a.jpg"}, "--size: 'abc' is not a valid integer value"},
    {{"merge", "--size", "1280x", "-o", "o.bmp", "a.jpg"}, "--size: '' is not a valid integer value"},
    {{"merge", "--size", "0x800", "-o", "o.bmp", "a.jpg"}, "--size 0x800: width and height must be at least 1"},
    {{"merge", "--size", "300000x1", "-o", "o.bmp", "a.jpg"},
     "--size: Output size 300000 x 1 pixels is too large (at most 1024 MB of pixels)"},
    {{"merge", "--scale", "8k", "-o", "o.bmp", "a.jpg"}, "--scale: '8k' is not a valid integer value"},
    {{"merge", "--angle", "five", "-o", "o.bmp", "a.jpg"}, "--angle: 'five' is not a valid floating point value"},
    {{"merge", "--angle", "4,5", "-o", "o.bmp", "a.jpg"}, "--angle: '4,5' is not a valid floating point value"},
    {{"merge", "--angle", "1e30", "-o", "o.bmp", "a.jpg"}, "--angle: Invalid floating point operation"},
    {{"merge", "--crop", "1,2,3", "-o", "o.bmp", "a.jpg"},
     "--crop wants LEFT,TOP,WIDTH,HEIGHT in photo pixels, such as 0,100,1600,1000, not '1,2,3'"},
    {{"merge", "--crop", "0,x,10,10", "-o", "o.bmp", "a.jpg"}, "--crop: 'x' is not a valid integer value"},
    {{"merge", "--crop", "0,0,0,10", "-o", "o.bmp", "a.jpg"}, "--crop 0,0,0,10: width and height must be at least 1"},
    {{"merge", "--gif", "o.bmp", "-o", "o.bmp", "a.jpg"}, "--gif and -o name the same file"},
    {{"merge", "--quilt", "8", "-o", "o.bmp", "a.png"}, "--quilt wants COLUMNSxROWS, such as 8x6, not '8'"},
    {{"merge", "--quilt", "8xsix", "-o", "o.bmp", "a.png"}, "--quilt: 'six' is not a valid integer value"},
    {{"merge", "--quilt", "0x6", "-o", "o.bmp", "a.png"}, "--quilt 0x6: columns and rows must be at least 1"},
    {{"merge", "--quilt", "100x11", "-o", "o.bmp", "a.png"}, "--quilt 100x11: at most 1024 views"},
    {{"pattern", "--quilt", "2x2", "-o", "p.bmp"}, "unknown option '--quilt' for pattern"},
    {{"pattern", "--crop", "0,0,10,10", "-o", "p.bmp"}, "unknown option '--crop' for pattern"},
    {{"pattern", "--gif", "p.gif", "-o", "p.bmp"}, "unknown option '--gif' for pattern"},
    {{"pattern", "-o", "p.bmp", "a.jpg"}, "pattern takes no photos, but got 'a.jpg'"},
    {{"pattern", "--scale", "499", "-o", "p.bmp"}, "--scale 499 is outside the pattern's range 500 to 32766"},
    {{"pattern", "--scale", "32767", "-o", "p.bmp"}, "--scale 32767 is outside the pattern's range 500 to 32766"},
    {{"pattern"}, "missing -o OUT.bmp: the picture to write"},
    {{"pattern", "-o="}, "option -o needs a file name"},
    {{"pattern", "-ofile.jpg"},
     "file.jpg: the picture is saved as PNG or BMP only (.png, .bmp): lossy compression and chroma subsampling "
     "would smear the sub-pixel stripes the screen needs"},
    {{"merge", "--gif", "-", "-o", "-", "a.jpg"}, "--gif and -o name the same file"},
    {{"views", "--depth", "d.png", "-o", "-", "p.jpg"},
     "views writes a folder of files, not standard output: name the folder (./- for one named -)"},
    {{"video", "-o", "o.mkv", "film.mkv"},
     "no layout: give --layout sbs, tb or quilt CxR, or name the video with a tag such as _SBS, _TB or _qs4x2a0.75"},
    {{"video", "-o", "o.avi", "film_SBS.mkv"},
     "The output \"o.avi\" is neither .mkv (FFV1, lossless), .mp4 (H.264 RGB) nor a folder DIR/ for PNG frames"},
    {{"video", "--layout", "lr", "-o", "o.mkv", "film.mkv"}, "--layout: Unknown layout \"lr\" (use sbs, tb or quilt CxR)"},
    {{"video", "--layout", "quilt", "4", "-o", "o.mkv", "film.mkv"},
     "--layout: The quilt layout needs its grid as CxR, such as 4x2 (it was \"4\")"},
    {{"video", "--crf", "52", "-o", "o.mp4", "film_SBS.mkv"}, "--crf 52 is outside 0 (lossless) to 51"},
    {{"video", "-o", "o.mkv", "a_SBS.mkv", "b_SBS.mkv"}, "video takes one video, but got 2"},
    {{"video", "--quilt", "4x2", "-o", "o.mkv", "a.mkv"}, "video takes a quilt's grid with --layout quilt CxR, not --quilt"},
    {{"video", "-o", "o.mkv", "both_SBS_TB.mkv"},
     "The file name \"both_SBS_TB.mkv\" names more than one layout; choose one with --layout"},
    {{"video", "film_SBS.mkv"}, "missing -o OUT.mkv, OUT.mp4 or DIR/: the video to write"},
};

// Each row becomes a test of its own, numbered by its place in the table, so a row added in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, BadArguments, ::testing::ValuesIn(kBadCases));

// An empty command line gets the short usage and nothing else, without a "vyrn: " line giving a
// reason, so the output is compared whole. It still counts as a usage error, unlike a request for
// help.
TEST(CommandLine, NoArgumentsShowAShortUsageAsAUsageError) {
  std::ostringstream out, err;
  EXPECT_EQ(RunVyrn({}, out, err), kExitUsage);
  const std::string text = err.str();
  EXPECT_EQ(text, ShortUsage());
  // Counting line ends keeps the text to four lines; the full help is only pointed to.
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_NE(text.find("vyrn --help"), std::string::npos);
}

// Help that was asked for is a success: it goes to standard output, with status 0 and nothing on
// standard error.
TEST(CommandLine, HelpDescribesEveryOptionAndTheExitStatus) {
  std::ostringstream out, err;
  EXPECT_EQ(RunVyrn({"--help"}, out, err), kExitOk);
  // Each entry is looked for as plain text anywhere in the help. Sizes, scale and range are
  // spelled out, so changing a default or limit that the tests above pin down means changing the
  // help and this list as well.
  for (const char* word : {"merge", "pattern", "--size", "--scale", "--angle", "--crop", "--flip", "--hard-edge",
                           "--gif", "--quilt CxR", "_qs{C}x{R}a{aspect}", ".mpo", "HEIF", "-q, --quiet", "-o, --output OUT.bmp", "--scale=", "\"--\" ends the options",
                           "1280x800", "8000", "500 to 32766", "Exit status", "views", "--depth", "--own-depth", "--count",
                           "--strength", "--focus"})
    EXPECT_NE(out.str().find(word), std::string::npos) << word;
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace vyrn::cli
