#pragma once
// The command line of the batch tool `vyrn`, parsed without touching any file. Every command
// (cli/Commands.h) takes some groups of the shared options below, and may add options of its own:
//
//   picture:  --size WxH  --scale P  --angle A  --flip  --hard-edge
//   merge:    --crop L,T,W,H  --quilt CxR  --gif FILE
//   depth:    --depth DEPTH  --own-depth  --count N  --strength S  --focus F  (cli/DepthOptions.h)
//   progress: -q, --quiet  --progress
//   output:   -o, --output OUT
//   photos:   the arguments that are not options
//
// Defaults are those of the main window at start: 1280x800, matching value 8000, angle 5.
// Numbers are read like the window's boxes ("'%s' is not a valid integer value", "'%s' is not a
// valid floating point value"). Anything wrong with the arguments throws UsageError.
#include <any>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/DepthOptions.h"
#include "framing/Framing.h"
#include "photos/PhotoViews.h"

namespace vyrn::cli {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command a line names: the name of its row in the table of commands (cli/Commands.h), or
// help. A command needs no constant here; these are the ones the tool itself tells apart.
struct Command {
  std::string_view name;
  static const Command Help, Merge, Pattern, Views;
  friend bool operator==(Command, Command) = default;
  friend std::ostream& operator<<(std::ostream& os, Command c) { return os << c.name; }
};
inline constexpr Command Command::Help{"help"}, Command::Merge{"merge"}, Command::Pattern{"pattern"},
    Command::Views{"views"};

struct CommandLine {
  Command command = Command::Help;
  std::int32_t width = 1280, height = 800;
  std::int32_t scale = 8000;  // the screen matching value P
  std::string angleText = "5";
  std::int64_t angleValue = 16667;  // Round(angle / 3 * 10000)
  std::optional<FrameRect> crop;    // photo pixels; none: centred on the first photo
  bool flip = false;
  bool hardEdge = false;
  bool quiet = false;     // no progress bar, even on a terminal
  bool progress = false;  // the progress bar even when stderr is not a terminal
  std::string output;
  std::string gif;                 // empty: no GIF
  std::optional<QuiltGrid> quilt;  // every photo is a quilt of this grid
  std::vector<std::string> photos;
  DepthOptions depth;  // merge and views: the views of one photo from its depth map
  std::any own;        // the values of a command's own options, of a type its file defines
};

// The groups of shared options a command takes (bits of CommandSpec::options).
enum OptionGroup : unsigned {
  kPictureOptions = 1u << 0,
  kMergeOptions = 1u << 1,
  kDepthOptions = 1u << 2,
  kProgressOptions = 1u << 3,
  kOutputOption = 1u << 4,
  kPhotoArguments = 1u << 5,
};

// One option as given, for a command's own options: "--name value" or "--name=value".
class OptionReader {
 public:
  OptionReader(const std::vector<std::string>& args, std::size_t& next, std::string arg);
  const std::string& Arg() const { return arg_; }    // as given, "=value" included
  const std::string& Name() const { return name_; }  // without "=value"
  // The option's value, attached or the next argument.
  std::string Value();
  // A flag: refuses an attached value.
  void Flag(bool& target) const;

 private:
  const std::vector<std::string>& args_;
  std::size_t& next_;
  std::string arg_, name_;
  std::optional<std::string> attached_;
};

// The matching values the calibration pattern accepts.
inline constexpr std::int32_t kPatternScaleMin = 500, kPatternScaleMax = 32766;

// `args` without the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Checks shared by several commands' argument checks.
void RequireOutputPicture(const CommandLine& line);  // "missing -o OUT.bmp: ..."

// Everything the tool does, for `vyrn --help`.
std::string HelpText();
// The synopsis lines, shown under a usage error.
std::string UsageSynopsis();

}  // namespace vyrn::cli
