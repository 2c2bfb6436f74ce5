#include "cli/DepthCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "common/Error.h"
#include "depth/DepthMap.h"
#include "depth/DepthViews.h"
#include "output/AtomicFile.h"
#include "output/PngWriter.h"
#include "photos/PictureLoading.h"

namespace vyrn::cli {
namespace {

// Views made and encoded at once by `vyrn views`: each holds a view and its PNG bytes, about two
// photos' worth of memory.
constexpr int kParallelViews = 4;

DepthViewSettings Settings(const DepthOptions& options) {
  DepthViewSettings s;
  s.Count = options.count;
  s.Strength = options.strength;
  s.Focus = options.focus;
  return s;
}

// Runs `step`, which reads or writes `path`; its failure is reported after that file's name, as
// the tool reports every failure tied to one file.
template <typename Step>
auto OnFile(const std::string& path, Step&& step) {
  try {
    return step();
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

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

}  // namespace

struct DepthViewSource::Loaded {
  Picture photo;
  DepthMap depth;
  DepthViews views;

  static Picture Photo(const std::string& path) {
    Picture photo;
    OnFile(path, [&] { LoadPhotoFile(path, photo); });
    return photo;
  }
  // A depth map of another size than the photo is refused at once (a PNG file before its pixels
  // are decoded), as a failure of that file.
  static DepthMap Depth(const std::string& path, const Picture& photo, const std::string& photoName) {
    const ExpectedDepthSize size{photo.Width(), photo.Height(), photoName};
    DepthMap depth = LoadDepthMapFile(path, &size);
    if (depth.Width != size.Width || depth.Height != size.Height)
      throw Error(DepthSizeMessage(path, depth.Width, depth.Height, size));
    return depth;
  }
  explicit Loaded(const CommandLine& line)
      : photo(Photo(line.photos.front())),
        depth(OnFile(line.depth.depth, [&] { return Depth(line.depth.depth, photo, line.photos.front()); })),
        views(photo, depth, Settings(line.depth), line.photos.front(), line.depth.depth) {}
};

std::string DepthViewFileName(std::int32_t k) {
  const std::int32_t n = k + 1;
  return std::string("view") + (n < 10 ? "0" : "") + std::to_string(n) + ".png";
}

DepthViewSource::DepthViewSource(const CommandLine& line) : loaded_(std::make_unique<Loaded>(line)) {
  for (std::int32_t k = 0; k < loaded_->views.Count(); ++k) names_.push_back(DepthViewFileName(k));
}

DepthViewSource::~DepthViewSource() = default;

std::int32_t DepthViewSource::Width() const { return loaded_->photo.Width(); }
std::int32_t DepthViewSource::Height() const { return loaded_->photo.Height(); }
const DepthViews& DepthViewSource::Views() const { return loaded_->views; }

PhotoLoader DepthViewSource::Loader() const {
  // The engine asks for several views at once from its own threads: each view on one thread.
  const Loaded* loaded = loaded_.get();
  const std::vector<std::string>* names = &names_;
  return [loaded, names](const std::string& name, Picture& target) {
    const auto at = std::find(names->begin(), names->end(), name);
    if (at == names->end()) throw Error(msg::CannotOpenFile(name, std::strerror(ENOENT)));
    loaded->views.View(static_cast<std::int32_t>(at - names->begin()), target, 1);
  };
}

std::string RunViews(const CommandLine& line, const std::function<void(int)>& progress) {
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
      throw Error(target + ": " + CannotCreateFileMessage(target, std::strerror(EISDIR)));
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

}  // namespace vyrn::cli
