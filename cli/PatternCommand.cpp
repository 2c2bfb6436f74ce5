// `vyrn pattern`: the calibration pattern of the screen's slanted geometry.
#include <cstdint>
#include <memory>
#include <string>

#include "calibration/TestPattern.h"
#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "common/Arith.h"
#include "output/PictureFile.h"

namespace vyrn::cli {
namespace {

void Check(CommandLine& line) {
  RequireOutputPicture(line);
  if (line.scale < kPatternScaleMin || line.scale > kPatternScaleMax)
    throw UsageError("--scale " + std::to_string(line.scale) + " is outside the pattern's range " +
                     std::to_string(kPatternScaleMin) + " to " + std::to_string(kPatternScaleMax));
  CheckScaleAndAngleSigns(line);
  // The pattern's own ViewStep, of its two views, must not round to 0 either.
  if (Round(static_cast<Ext>(line.scale) / 1000 / 2 * static_cast<Ext>(line.angleValue)) == 0)
    throw UsageError("--angle " + line.angleText + ": the slant is too small for the pattern at --scale " +
                     std::to_string(line.scale));
}

void Run(const CommandLine& line, Io&) {
  const Picture pattern = BuildTestPattern(line.width, line.height, static_cast<std::int16_t>(line.scale),
                                           line.angleValue, line.flip, line.hardEdge);
  OnFile(OutputLabel(line.output), [&] {
    const std::unique_ptr<AtomicFile> file = OpenOutputFile(line.output);
    WritePicture(pattern, *file, PictureKindForName(line.output));
    file->Commit();
  });
}

}  // namespace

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
