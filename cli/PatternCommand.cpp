// `vyrn pattern`: the calibration pattern of the screen's slanted geometry.
#include <cstdint>
#include <string>

#include "calibration/TestPattern.h"
#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "output/BmpWriter.h"

namespace vyrn::cli {
namespace {

void Check(CommandLine& line) {
  RequireOutputPicture(line);
  // The upper bound also protects Run, which narrows the scale to 16 bits: 32766 fits, while 40000
  // would turn into -25536. This check must therefore come before Run.
  if (line.scale < kPatternScaleMin || line.scale > kPatternScaleMax)
    throw UsageError("--scale " + std::to_string(line.scale) + " is outside the pattern's range " +
                     std::to_string(kPatternScaleMin) + " to " + std::to_string(kPatternScaleMax));
}

void Run(const CommandLine& line, Io&) {
  const Picture pattern = BuildTestPattern(line.width, line.height, static_cast<std::int16_t>(line.scale),
                                           line.angleValue, line.flip, line.hardEdge);
  // Saving runs inside OnFile so that a failure is reported as one of the output file.
  OnFile(line.output, [&] { SaveBmpFile(pattern, line.output); });
}

}  // namespace

// The extern declaration in cli/Commands.h gives this constant external linkage, which the table
// of commands needs to take its address. The values follow the field order of CommandSpec; the
// null stands for no options of its own.
const CommandSpec kPatternCommand = {
    "pattern",
    kPictureOptions | kProgressOptions | kOutputOption,
    "vyrn pattern [--size WxH] [--scale P] [--angle A] [--flip] [--hard-edge] -o OUT.bmp\n",
    "vyrn pattern draws the black-and-white calibration pattern of the same slanted geometry\n"
    "and saves it as a 24-bit BMP file. Seen through the lens sheet it looks even when the\n"
    "matching value suits the screen; use that value with merge.\n",
    nullptr,
    Check,
    Run,
};

}  // namespace vyrn::cli
