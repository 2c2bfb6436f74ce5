// `vyrn views`: the views of one photo made from its depth map, written as PNG files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/DepthCommands.h"
#include "cli/ViewFiles.h"
#include "depth/DepthViews.h"
#include "output/AtomicFile.h"
#include "output/PngWriter.h"

namespace vyrn::cli {
namespace {

// Writes DIR/view01.png .. viewNN.png. Every view is complete under a temporary name before any
// takes its own, so a failure leaves the folder as it was (a folder the command created is
// removed again); views of an earlier, longer run (viewNN.png beyond the new count) are then
// removed, so that the folder holds one set. `progress` gets 0..100. Returns lines for the user
// about earlier views removed or kept, otherwise nothing.
std::string WriteViews(const CommandLine& line, const std::function<void(int)>& progress) {
  const DepthViewSource source(line);
  const DepthViews& views = source.Views();
  const std::int32_t N = views.Count();
  progress(0);

  ViewFolder folder(line.output, N);

  folder.Write([&](std::int32_t k, Picture& view) { views.View(k, view, 1); }, progress);
  return folder.Commit(kMaxDepthViews);
}

void Check(CommandLine& line) {
  CheckOneDepthSource(line.depth);
  if (line.output.empty()) throw UsageError("missing -o DIR: the folder to write the views into");
  if (line.output == kStandardOutput)
    throw UsageError("views writes a folder of files, not standard output: name the folder (./- for one named -)");
  if (line.photos.size() != 1)
    throw UsageError(line.photos.empty()
                         ? "no photo to make views of"
                         : "views takes one photo, but got " + std::to_string(line.photos.size()));
  // Without a depth map file, the views come from the one the photo stores.
  line.depth.ownDepth = line.depth.depth.empty();
}

void Run(const CommandLine& line, Io& io) {
  ProgressBar bar(io.err, io.BarShown(line));
  const std::string note = WriteViews(line, [&](int position) { bar.Set(position); });
  bar.Close();
  std::istringstream lines(note);
  for (std::string text; std::getline(lines, text);) io.err << "vyrn: " << text << "\n";
}

}  // namespace

const CommandSpec kViewsCommand = {
    "views",
    kDepthOptions | kProgressOptions | kOutputOption | kPhotoArguments,
    "vyrn views   [--depth DEPTH | --own-depth] [--count N] [--strength S] [--focus F]\n"
    "             [--quiet | --progress] -o DIR PHOTO\n",
    "vyrn views makes the views of one photo from its depth map (white near, black far) and\n"
    "writes them as DIR/view01.png to viewNN.png, the leftmost viewpoint first, ready for\n"
    "merge. View k of N (k = 0 leftmost) moves each pixel sideways by\n"
    "Round(-(k - (N - 1) / 2) * S * (depth / max - F)) pixels; the nearer pixel hides the\n"
    "farther, and what a near thing uncovers takes the background beside it. The depth map is\n"
    "of the photo's size: 8- or 16-bit grey PNG, or any photo kind (colour counts by its\n"
    "luminance). Without --depth, views takes the depth image that the photo file stores\n"
    "itself (a HEIC or other HEIF photo with a depth image, as phones write portrait photos).\n"
    "merge --depth (or --own-depth) merges those views at once, without writing them.\n",
    nullptr,
    Check,
    Run,
};

}  // namespace vyrn::cli
