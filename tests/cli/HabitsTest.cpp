// What a shell user expects of `vyrn` beyond its commands: --version, the short forms of -o, a
// short usage without arguments, failures to write the answer, and messages that say what a
// photo's reader met.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/CommandLine.h"
#include "cli/Vyrn.h"
#include "tests/output/Subprocess.h"
#include "tests/support/TestData.h"

namespace vyrn::cli {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const fs::path kSamples = fs::path(VYRN_SOURCE_DIR) / "samples";

struct HabitCase {
  const char* name;
  Args args;  // "DIR/" begins a name in the case's scratch folder; "SAMPLE" is a sample photo
  int exitCode;
  std::string out;  // what stdout begins with
  std::string err;  // stderr, exactly
};
void PrintTo(const HabitCase& c, std::ostream* os) { *os << c.name; }

class Habit : public ::testing::TestWithParam<HabitCase> {};

TEST_P(Habit, AsAShellUserExpects) {
  const HabitCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("cli-habit-") + c.name);
  const std::string sample = (kSamples / "view2.jpg").string();
  // A JPEG cut short in its data: it still merges, its missing part grey.
  test::WriteFileBytes(dir / "half.jpg", test::ReadFileBytes(sample).substr(0, 3000));
  test::WriteFileBytes(dir / "empty.jpg", "");
  const auto place = [&](std::string text) {
    for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;) text.replace(at, 4, dir.string() + "/");
    for (std::size_t at; (at = text.find("SAMPLE")) != std::string::npos;) text.replace(at, 6, sample);
    return text;
  };
  Args args;
  for (const std::string& a : c.args) args.push_back(place(a));
  std::ostringstream out, err;
  EXPECT_EQ(RunVyrn(args, out, err), c.exitCode) << err.str();
  EXPECT_EQ(out.str().substr(0, c.out.size()), c.out);
  EXPECT_EQ(err.str(), place(c.err));
  const bool writes = std::any_of(c.args.begin(), c.args.end(),
                                  [](const std::string& a) { return a.find("DIR/out.bmp") != std::string::npos; });
  if (c.exitCode == 0 && writes) {
    EXPECT_EQ(test::ReadFileBytes(dir / "out.bmp").substr(0, 2), "BM");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Habit,
    ::testing::Values(
        HabitCase{"Version", {"--version"}, 0, "vyrn (Vyrn Merger) " VYRN_VERSION "\n", ""},
        HabitCase{"VersionAfterACommand", {"merge", "--version"}, 0, "vyrn (Vyrn Merger) ", ""},
        HabitCase{"OutputAttached", {"pattern", "--size", "8x8", "-oDIR/out.bmp"}, 0, "", ""},
        HabitCase{"OutputAfterAnEqualsSign", {"pattern", "--size", "8x8", "-o=DIR/out.bmp"}, 0, "", ""},
        HabitCase{"NoArguments",
                  {},
                  2,
                  "",
                  "usage: vyrn COMMAND [OPTION]... [PHOTO]...\ncommands: merge pattern views align video\n"
                  "Run 'vyrn --help' for every command and option.\n"},
        HabitCase{"TruncatedJpegWarns",
                  {"merge", "--size", "64x40", "-o", "DIR/out.bmp", "SAMPLE", "DIR/half.jpg", "DIR/half.jpg"},
                  0,
                  "",
                  "vyrn: DIR/half.jpg: warning: the file ends early; the rest of the picture is grey\n"},
        HabitCase{"WholeJpegsDoNotWarn", {"merge", "--size", "64x40", "-o", "DIR/out.bmp", "SAMPLE", "SAMPLE"}, 0, "", ""},
        HabitCase{"JpegErrorTellsLibjpegsText",
                  {"merge", "--size", "64x40", "-o", "DIR/out.bmp", "SAMPLE", "DIR/empty.jpg"},
                  1,
                  "",
                  "vyrn: DIR/empty.jpg: JPEG error #42 (Empty input file)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A text that cannot be written is a failure, as in any tool that prints one.
TEST(Habits, WriteErrorOnStandardOutputFails) {
  const struct {
    const char* args;
    const char* err;
  } cases[] = {{"--help", "vyrn: write error on standard output: No space left on device\n"},
               {"--version", "vyrn: write error on standard output: No space left on device\n"},
               {"pattern --size 8x8 -o -", "vyrn: standard output: No space left on device\n"}};
  for (const auto& c : cases) {
    const auto r = test::RunProgram({"sh", "-c", std::string(VYRN_TOOL) + " " + c.args + " > /dev/full"});
    EXPECT_EQ(r.exitCode, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

}  // namespace
}  // namespace vyrn::cli
