#pragma once
// The command line of the batch tool `vyrn`, parsed without touching any file:
//
//   vyrn merge   [--size WxH] [--scale P] [--angle A] [--crop L,T,W,H] [--flip] [--hard-edge]
//                [--quilt CxR] [--gif FILE] [--quiet | --progress] -o OUT.bmp PHOTO...
//   vyrn pattern [--size WxH] [--scale P] [--angle A] [--flip] [--hard-edge] -o OUT.bmp
//   vyrn views   --depth DEPTH [--count N] [--strength S] [--focus F] [--quiet] -o DIR PHOTO
//
// merge also takes the options of views (cli/DepthOptions.h) to merge the views of one photo.
//
// Defaults are those of the main window at start: 1280x800, matching value 8000, angle 5.
// Numbers are read like the window's boxes ("'%s' is not a valid integer value", "'%s' is not a
// valid floating point value"). Anything wrong with the arguments throws UsageError.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/DepthOptions.h"
#include "framing/Framing.h"
#include "photos/PhotoViews.h"

namespace vyrn::cli {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Command { Help, Merge, Pattern, Views };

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
};

// The matching values the calibration pattern accepts.
inline constexpr std::int32_t kPatternScaleMin = 500, kPatternScaleMax = 32766;

// `args` without the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Everything the tool does, for `vyrn --help`.
std::string HelpText();
// The two synopsis lines, shown under a usage error.
std::string UsageSynopsis();

}  // namespace vyrn::cli
