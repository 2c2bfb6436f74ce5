// The manual page and the bash completion follow `vyrn --help`: every command and option the
// help names is in both, and neither names an option the tool does not have. An option or a
// command added to the help fails here until the page and the completion know it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/CommandLine.h"
#include "tests/output/Subprocess.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
const fs::path kSource = VYRN_SOURCE_DIR;

std::set<std::string> Matches(const std::string& text, const std::regex& pattern, int group = 0) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    found.insert((*it)[group].str());
  return found;
}

// What the help offers: the commands of its synopsis and the options it lists, short and long,
// and the commands an option is for when its text begins with them ("merge only: ...",
// "views, merge: ..."); an option without them is for every command.
struct HelpWords {
  std::set<std::string> commands, options;
  std::map<std::string, std::set<std::string>> commandsOf;
  bool For(const std::string& option, const std::string& command) const {
    const auto it = commandsOf.find(option);
    return it == commandsOf.end() || it->second.count(command) > 0;
  }
};
HelpWords FromHelp() {
  HelpWords words;
  words.commands = Matches(cli::UsageSynopsis(), std::regex(R"(vyrn ([a-z]+))"), 1);
  std::istringstream lines(cli::HelpText());
  std::string line;
  bool inOptions = false;
  const std::regex option(R"(^  (-[-a-z]+)(?:, (--[-a-z]+))?(?: [^ ]+)? *(?:([a-z]+) only:|([a-z]+(?:, [a-z]+)+):)?)");
  while (std::getline(lines, line)) {
    if (line == "Options:") inOptions = true;
    if (line.empty()) inOptions = false;
    std::smatch m;
    if (!inOptions || !std::regex_search(line, m, option)) continue;
    std::set<std::string> commands;
    if (m[3].matched) commands.insert(m[3].str());
    if (m[4].matched) commands = Matches(m[4].str(), std::regex("[a-z]+"));
    for (int g = 1; g <= 2; ++g) {
      if (!m[g].matched) continue;
      words.options.insert(m[g].str());
      if (!commands.empty()) words.commandsOf[m[g].str()] = commands;
    }
  }
  return words;
}

// The manual page's text with the escapes that hide words taken out: "\-" is a hyphen, "\fB" and
// its kind change the font, "\&" is nothing.
std::string ManualText(const fs::path& page) {
  std::string text = test::ReadFileBytes(page);
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\&)"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

bool HasWord(const std::string& text, const std::string& word) {
  return std::regex_search(text, std::regex("(^|[^-a-z])" + word + "($|[^-a-z])"));
}

TEST(ManualPage, NamesEveryCommandAndOptionOfTheHelpAndNoOther) {
  const std::string text = ManualText(kSource / "dist" / "vyrn.1");
  const HelpWords help = FromHelp();
  ASSERT_GE(help.commands.size(), 2u);
  ASSERT_GE(help.options.size(), 10u);
  for (const std::string& command : help.commands) EXPECT_TRUE(HasWord(text, "vyrn " + command)) << command;
  // Each option is described in the OPTIONS section, not only shown in the synopsis.
  const std::size_t from = text.find(".SH OPTIONS"), to = text.find(".SH", from + 1);
  ASSERT_NE(from, std::string::npos);
  const std::string options = text.substr(from, to - from);
  for (const std::string& option : help.options) EXPECT_TRUE(HasWord(options, option)) << option;
  for (const std::string& named : Matches(text, std::regex(R"(--[a-z][-a-z]*)")))
    EXPECT_TRUE(help.options.count(named)) << named << " is not an option of vyrn --help";
}

// What the completion offers for the words typed so far ("" for the word being typed).
std::set<std::string> Completions(const std::string& words) {
  const auto r = test::RunProgram(
      {"bash", "-c",
       "source \"$1\"; COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vyrn; "
       "printf '%s\\n' \"${COMPREPLY[@]}\"",
       "bash", (kSource / "dist" / "vyrn.bash").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.insert(line);
  return offered;
}

TEST(BashCompletion, OffersTheCommandsAndEachCommandsLongOptionsOfTheHelp) {
  const HelpWords help = FromHelp();
  std::set<std::string> commands = help.commands;
  commands.insert("--help");
  commands.insert("--version");
  EXPECT_EQ(Completions("vyrn ''"), commands);
  for (const std::string& command : help.commands) {
    std::set<std::string> expected;
    for (const std::string& option : help.options)
      if (option.rfind("--", 0) == 0 && help.For(option, command)) expected.insert(option);
    EXPECT_EQ(Completions("vyrn " + command + " --"), expected) << command;
  }
  EXPECT_EQ(Completions("vyrn merge --sc"), (std::set<std::string>{"--scale"}));
}

// Photos and depth maps complete to every kind the help says is read, and to nothing else.
TEST(BashCompletion, OffersThePictureFilesTheToolReads) {
  const fs::path dir = test::ScratchDir("completion");
  std::set<std::string> pictures;
  for (const char* name : {"p.jpg", "p.JPEG", "p.bmp", "p.png", "p.gif", "p.heic", "p.HEIF", "p.avif", "p.AVIF",
                           "p.mpo", "p.txt", "p.pdf"}) {
    std::ofstream((dir / name).string()).put('x');
    if (fs::path(name).extension() != ".txt" && fs::path(name).extension() != ".pdf")
      pictures.insert((dir / name).string());
  }
  const std::string typed = "'" + (dir / "p").string().append("'");
  EXPECT_EQ(Completions("vyrn merge " + typed), pictures);
  EXPECT_EQ(Completions("vyrn views --depth " + typed), pictures);
  // The picture written: the kinds -o writes, also after "--output=", which bash splits off as a
  // word of its own.
  const std::set<std::string> outputs = {(dir / "p.bmp").string(), (dir / "p.png").string()};
  for (const std::string& words : {"vyrn merge -o " + typed, "vyrn merge --output = " + typed})
    EXPECT_EQ(Completions(words), outputs) << words;
  EXPECT_EQ(Completions("vyrn pattern --size 8x8 --output ="), Completions("vyrn pattern --size 8x8 --output ''"));
}

// The desktop program answers --help and --version without a window: no display is set, so a
// program that opened one would fail instead.
TEST(DesktopProgram, HelpAndVersionNeedNoWindow) {
  const struct {
    const char* option;
    std::string begins;
  } cases[] = {{"--help", "usage: vyrn-merger [PHOTO]...\n"},
               {"-h", "usage: vyrn-merger [PHOTO]...\n"},
               {"--version", "vyrn-merger (Vyrn Merger) " VYRN_VERSION "\n"}};
  for (const auto& c : cases) {
    const auto r = test::RunProgram({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                                     VYRN_MERGER, c.option});
    EXPECT_EQ(r.exitCode, 0) << c.option << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, c.begins.size()), c.begins) << c.option;
    EXPECT_EQ(r.err, "") << c.option;
  }
  const auto full = test::RunProgram({"sh", "-c", std::string(VYRN_MERGER) + " --version > /dev/full"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "vyrn-merger: write error on standard output: No space left on device\n");
}

}  // namespace
}  // namespace vyrn
