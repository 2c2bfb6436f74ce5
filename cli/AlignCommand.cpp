// `vyrn align`: photos of one scene brought into line and cut to their common frame, written as
// PNG views ready for merge.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "align/AlignedViews.h"
#include "cli/AlignOptions.h"
#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/ViewFiles.h"
#include "photos/PictureLoading.h"

namespace vyrn::cli {
namespace {

// Formats one figure of the report. The cut-off is half of the last place of "%.2f", so a shift of
// -0.004 px prints as 0.00 and not as -0.00. snprintf cuts the text to the 64 bytes if it would be
// longer.
std::string Number(double v, const char* format) {
  char text[64];
  // Never "-0.00": what rounds to zero is zero.
  std::snprintf(text, sizeof text, format, std::abs(v) < 0.005 ? 0.0 : v);
  return text;
}

// With merge passed as false, --align is not taken here; it goes on to the shared options and ends
// as an unknown option.
bool OwnOption(OptionReader& option, CommandLine& line) { return ReadAlignOption(option, line, false); }

// ParseCommandLine calls this once the whole line is read, so the order of the options does not
// matter and a bad line fails before Run starts.
void Check(CommandLine& line) {
  if (line.output.empty()) throw UsageError("missing -o DIR: the folder to write the aligned views into");
  if (line.output == kStandardOutput)
    throw UsageError("align writes a folder of files, not standard output: name the folder (./- for one named -)");
  if (line.photos.empty()) throw UsageError("no photos to align");
}

// Works in two passes: AlignForCommand finds the turn, scale and shift of every view and the
// common frame, then each view is made from its photo and handed to the folder. The report is
// printed only after Commit has returned, so a failed run never reports a finished job.
void Run(const CommandLine& line, Io& io) {
  const AlignChoice choice = AlignChoiceOf(line);
  // Must stay alive until the views are written: the alignment and the second pass both work from
  // the photo files and have to see them in the same orientation, or the maps would not fit the
  // pictures.
  const OrientationChoice orientation(choice);
  // A multi-picture file or a quilt stands for all of its views, in their order.
  std::vector<std::string> photos;
  for (const std::string& photo : line.photos) {
    const std::vector<std::string> views = PhotoViewNames(photo);
    photos.insert(photos.end(), views.begin(), views.end());
  }
  // If a later step throws, the destructor closes the bar, so the error message starts on its own
  // line.
  ProgressBar bar(io.err, io.BarShown(line));
  bar.Set(0);
  // The alignment fills the first half of the bar and the writing the second: p = 100 gives 50
  // here, and p = 0 gives 50 + 0 below.
  const Alignment a = AlignForCommand(photos, choice.settings, [&](int p) { bar.Set(p / 2); });
  const auto N = static_cast<std::int32_t>(photos.size());
  std::string note;
  {
    ViewFolder folder(line.output, N);
    folder.Write(
        [&](std::int32_t k, Picture& view) {
          // A failure while a view is made is put down to its own photo, not to the output folder.
          view = OnFile(photos[static_cast<std::size_t>(k)],
                        [&] { return AlignedView(photos[static_cast<std::size_t>(k)], a, static_cast<std::size_t>(k)); });
        },
        [&](int p) { bar.Set(50 + p / 2); });
    note = folder.Commit(std::max<std::int32_t>(N, kMaxFileViews));
  }
  // Must come before the report; otherwise its first line would continue the line of the bar on a
  // terminal.
  bar.Close();
  io.out << "common frame " << a.FrameWidth << " x " << a.FrameHeight << " at " << a.FirstLeft << "," << a.FirstTop
         << " of " << photos.front() << "\n";
  // Views and photos share one index, counted after the multi-picture files were expanded.
  for (std::size_t i = 0; i < a.Views.size(); ++i) {
    const ViewMap& v = a.Views[i];
    io.out << photos[i] << ": turned " << Number(v.Degrees, "%.3f") << " degrees, scale " << Number(v.Scale, "%.4f")
           << ", moved " << Number(v.ShiftY, "%.2f") << " px down and " << Number(v.ShiftX, "%.2f")
           << " px across";
    if (v.Matches > 0) io.out << ", " << v.Matches << " matches";
    io.out << "\n";
  }
  // The note may hold several lines, and each gets its own prefix; an empty note prints nothing.
  std::istringstream lines(note);
  for (std::string text; std::getline(lines, text);) io.err << "vyrn: " << text << "\n";
}

}  // namespace

// The fields are filled by position. The option groups decide what TakeSharedOption accepts for
// this command: without the picture options, --size is an unknown option here, and without
// kPhotoArguments every photo would be refused.
const CommandSpec kAlignCommand = {
    "align",
    kProgressOptions | kOutputOption | kPhotoArguments,
    "vyrn align   [--key X,Y | --key none] [--no-auto-orient] [--quiet | --progress]\n"
    "             -o DIR PHOTO...\n",
    "vyrn align brings photos of one scene into line, as a hand-held or phone sequence needs:\n"
    "every photo is turned, scaled and moved up or down onto the middle one until no vertical\n"
    "disparity is left (found from matching features, the turn and scale from the vertical\n"
    "offsets alone), then cut to the largest rectangle that all of them cover, and written as\n"
    "DIR/view01.png to viewNN.png in the photos' order, ready for merge (the same folder rules\n"
    "as views). Sideways shifts are the depth and are kept, except for one shift a view: with\n"
    "--key X,Y the key subject, the point X,Y of the first photo in its pixels, stands at the same\n"
    "place in every view (the screen's plane); without --key the median disparity of the\n"
    "frame's centre third is put at zero; --key none keeps the arrangement as shot. It prints\n"
    "the frame's size and its place in the first photo. Views that cannot be aligned (too few\n"
    "matching features, different scenes, turned by more than 10 degrees or scaled by more\n"
    "than 20 %) fail before anything is written. merge --align merges the same views without\n"
    "writing them.\n",
    OwnOption,
    Check,
    Run,
};

}  // namespace vyrn::cli
