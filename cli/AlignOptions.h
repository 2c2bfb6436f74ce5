#pragma once
// The options of `vyrn align` and `vyrn merge --align`, and the alignment both run:
//
//   --align           merge: merge the aligned views (align/Align.h)
//   --key X,Y         the key subject, a point of the first photo in its pixels, stands at the same
//                     place in every view; --key none keeps the views' horizontal arrangement as
//                     shot; without --key the middle of the frame is put at the screen's plane
//   --no-auto-orient  JPEG photos keep their stored orientation, whatever their EXIF tag says
#include <string>
#include <vector>

#include "align/Align.h"
#include "cli/CommandLine.h"

namespace vyrn::cli {

struct AlignChoice {
  bool align = false;
  bool keyGiven = false;
  AlignSettings settings;
  bool keepStoredOrientation = false;
};

// Takes --key and --no-auto-orient, and --align when `merge`; the values go to line.own.
bool ReadAlignOption(OptionReader& option, CommandLine& line, bool merge);
// What the line chose (the defaults when it gave none of these options).
AlignChoice AlignChoiceOf(const CommandLine& line);

// Photos keep their stored orientation while one of these lives, when the line asks for it.
class OrientationChoice {
 public:
  explicit OrientationChoice(const AlignChoice& choice);
  ~OrientationChoice();
  OrientationChoice(const OrientationChoice&) = delete;
  OrientationChoice& operator=(const OrientationChoice&) = delete;

 private:
  bool before_;
};

// AlignPhotos with the failures as FileError: "PHOTO: cannot align with OTHER: why", or the
// photo's loading error.
Alignment AlignForCommand(const std::vector<std::string>& photos, const AlignSettings& settings,
                          const AlignProgress& progress, const AlignLoader& loader = {});

}  // namespace vyrn::cli
