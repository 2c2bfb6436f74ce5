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
#include <system_error>
#include <thread>

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/DepthCommands.h"
#include "depth/DepthViews.h"
#include "output/AtomicFile.h"
#include "output/PngWriter.h"

namespace vyrn::cli {
namespace {

// Views made and encoded at once: each holds a view and its PNG bytes, about two photos' worth
// of memory.
constexpr int kParallelViews = 4;

std::string InFolder(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The output folder, made when missing; a folder made here and left empty by a failure goes again.
class OutputFolder {
 public:
  explicit OutputFolder(const std::string& dir) : dir_(dir) {
    if (::mkdir(dir.c_str(), 0777) == 0) {
      created_ = true;
      return;
    }
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw Error("Cannot create the folder \"" + dir + "\". " +
                std::strerror(error == EEXIST ? ENOTDIR : error));
  }
  ~OutputFolder() {
    if (created_ && !kept_) ::rmdir(dir_.c_str());
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string dir_;
  bool created_ = false;
  bool kept_ = false;
};

// Writes DIR/view01.png .. viewNN.png. Every view is complete under a temporary name before any
// takes its own, so a failure leaves the folder as it was (a folder the command created is
// removed again); views of an earlier, longer run (viewNN.png beyond the new count) are then
// removed, so that the folder holds one set. `progress` gets 0..100. Returns a line for the user
// when earlier views were removed, otherwise nothing.
std::string WriteViews(const CommandLine& line, const std::function<void(int)>& progress) {
  const DepthViewSource source(line);
  const DepthViews& views = source.Views();
  const std::int32_t N = views.Count();
  progress(0);

  std::optional<OutputFolder> folder;
  OnFile(line.output, [&] { folder.emplace(line.output); });
  std::vector<std::unique_ptr<AtomicFile>> files;
  for (std::int32_t k = 0; k < N; ++k) {
    const std::string target = InFolder(line.output, DepthViewFileName(k));
    // A folder in a view's place would refuse the rename at the end, after earlier views had
    // taken their names: refuse it before anything is written.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw FileError(target, CannotCreateFileMessage(target, std::strerror(EISDIR)));
    files.push_back(OnFile(target, [&] { return std::make_unique<AtomicFile>(target); }));
  }

  // Views on a few threads, each view made on its own thread; the lowest failing view's error is
  // the one reported, as a run view after view would meet it first.
  std::atomic<std::int32_t> next{0};
  std::mutex lock;
  std::int32_t done = 0, failedAt = N;
  std::exception_ptr failure;
  const auto work = [&] {
    Picture view;
    for (std::int32_t k; (k = next.fetch_add(1)) < N;) {
      try {
        views.View(k, view, 1);
        AtomicFile& file = *files[static_cast<std::size_t>(k)];
        OnFile(file.Target(), [&] {
          WritePng(view, file);
          file.Finish();
        });
        std::lock_guard<std::mutex> hold(lock);
        progress(static_cast<int>(++done * 100 / N));
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        if (k < failedAt) {
          failedAt = k;
          failure = std::current_exception();
        }
        next = N;
      }
    }
  };
  const int threads =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::min(N, kParallelViews));
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there share the views
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);

  for (const auto& file : files) OnFile(file->Target(), [&] { file->Commit(); });
  folder->Keep();

  // A set of N views must not sit beside views N + 1 .. of an earlier run: an import of the
  // folder would take them all.
  std::int32_t firstStale = -1, lastStale = -1;
  for (std::int32_t k = N; k < kMaxDepthViews; ++k) {
    const std::string stale = InFolder(line.output, DepthViewFileName(k));
    struct stat st;
    if (::lstat(stale.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::unlink(stale.c_str()) != 0) continue;
    if (firstStale < 0) firstStale = k;
    lastStale = k;
  }
  if (firstStale < 0) return {};
  return "removed " + DepthViewFileName(firstStale) +
         (lastStale > firstStale ? " to " + DepthViewFileName(lastStale) : std::string()) +
         " of an earlier run from " + line.output;
}

void Check(CommandLine& line) {
  CheckOneDepthSource(line.depth);
  if (line.output.empty()) throw UsageError("missing -o DIR: the folder to write the views into");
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
  if (!note.empty()) io.err << "vyrn: " << note << "\n";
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
