/*
 * Plays a video by letting one worker thread decode and merge up to three frames ahead, while the
 * display polls for them without waiting for a decode. The two sides meet in the queue `ready`,
 * the pending seek and a few flags, all under one lock; taking a frame or seeking wakes the
 * worker. An exception in the worker is stored and rethrown from the next call that takes a frame.
 */
#include "video/VideoPlayback.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "video/FrameMerger.h"
#include "video/VideoError.h"
#include "video/VideoMerge.h"
#include "video/VideoReader.h"

namespace vyrn {
namespace {

// Merged frames held ahead of the clock: enough to ride out an uneven frame, few enough that a
// seek or a pause costs little.
constexpr std::size_t kAhead = 3;

}  // namespace

struct VideoPlayback::Impl {
  VideoReader reader;
  std::optional<FrameMerger> merger;
  InterlaceParams params;
  // Called by the worker as well as by TakeDue, so it must bear calls from two threads.
  std::function<double()> clock;
  std::atomic<std::int64_t>* dropped = nullptr;

  // Guards the fields from `ready` to `quit`. Decoding, merging and the reader's seek run without
  // it, on the worker alone.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<PlayedFrame> ready;
  std::vector<Picture> spare;  // pictures of taken frames, for the next ones
  std::optional<double> seekTo;
  std::exception_ptr failure;
  bool ended = false, quit = false;
  std::thread worker;

  explicit Impl(const std::string& path) : reader(path) {}

  void Run() {
    VideoFrame decoded;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock);
        // The worker sleeps while three frames are ready or the video has ended; a seek wakes it
        // from either state.
        changed.wait(hold, [&] { return quit || seekTo || (!ended && ready.size() < kAhead); });
        if (quit) return;
        if (seekTo) {
          const double to = *seekTo;
          seekTo.reset();
          ready.clear();
          ended = false;
          hold.unlock();
          reader.Seek(to);
          continue;
        }
      }
      if (!reader.Read(decoded)) {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
        changed.notify_all();
        continue;
      }
      // Merging a frame that is already due to be replaced by the next would only make it later.
      if (decoded.Seconds + FrameSeconds() < clock()) {
        // At 25 frames a second, a frame at 1.00 s is dropped once the clock has passed 1.04 s.
        // After a seek backwards the clock must follow, or the frames from there count as late.
        ++*dropped;
        continue;
      }
      PlayedFrame frame;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (!spare.empty()) {
          frame.Pixels = std::move(spare.back());
          spare.pop_back();
        }
      }
      merger->Merge(decoded.Pixels, frame.Pixels);
      frame.Index = decoded.Index;
      frame.Seconds = decoded.Seconds;
      std::lock_guard<std::mutex> hold(lock);
      if (seekTo) continue;  // made before the seek: not wanted any more
      ready.push_back(std::move(frame));
    }
  }

  double FrameSeconds() const {
    const Rate r = reader.FrameRate();
    return r.Num > 0 ? static_cast<double>(r.Den) / r.Num : 1.0 / 25;
  }
};

VideoPlayback::VideoPlayback(const std::string& path, const VideoLayout& layout,
                             const InterlaceParams& params, const std::optional<FrameRect>& crop,
                             std::function<double()> clock)
    : impl_(std::make_unique<Impl>(path)) {
  Impl& d = *impl_;
  d.clock = std::move(clock);
  d.dropped = &dropped_;
  d.params = params;
  try {
    const QuiltCell cell = LayoutCell(layout, d.reader.Width(), d.reader.Height(), 0, path);
    const FrameRect r = crop ? *crop : DefaultVideoCrop(cell.Width, cell.Height, params.W, params.H);
    d.params.CropLeft = r.Left, d.params.CropTop = r.Top, d.params.CropWidth = r.Width,
    d.params.CropHeight = r.Height;
    d.merger.emplace(d.reader.Width(), d.reader.Height(), layout, d.params, path);
  } catch (const VideoError&) {
    throw;
  } catch (const Error& e) {
    throw VideoError(path, e.what());
  }
  // Started last: when a constructor throws, the destructor that joins the thread does not run.
  d.worker = std::thread([&d] {
    try {
      d.Run();
    } catch (...) {
      std::lock_guard<std::mutex> hold(d.lock);
      d.failure = std::current_exception();
      d.ended = true;
    }
  });
}

VideoPlayback::~VideoPlayback() {
  {
    // Set under the lock so that the worker cannot miss it between testing its condition and
    // falling asleep.
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->quit = true;
  }
  impl_->changed.notify_all();
  impl_->worker.join();
}

std::optional<PlayedFrame> VideoPlayback::TakeDue() {
  Impl& d = *impl_;
  std::optional<PlayedFrame> due;
  const double now = d.clock();
  {
    std::lock_guard<std::mutex> hold(d.lock);
    // The exchange makes each failure throw once. Frames merged before it stay in `ready` for
    // later calls.
    if (d.failure) std::rethrow_exception(std::exchange(d.failure, nullptr));
    // With frames at 1.00, 1.04 and 1.08 s and the clock at 1.05, the first is replaced by the
    // second and counted as dropped, its picture goes to `spare`, and the third stays queued.
    while (!d.ready.empty() && d.ready.front().Seconds <= now) {
      if (due) {
        ++dropped_;
        d.spare.push_back(std::move(due->Pixels));
      }
      due = std::move(d.ready.front());
      d.ready.pop_front();
    }
  }
  if (due) d.changed.notify_all();
  return due;
}

std::optional<PlayedFrame> VideoPlayback::TakeNext() {
  Impl& d = *impl_;
  std::optional<PlayedFrame> next;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    if (d.failure) std::rethrow_exception(std::exchange(d.failure, nullptr));
    if (d.ready.empty()) return next;
    next = std::move(d.ready.front());
    d.ready.pop_front();
  }
  d.changed.notify_all();
  return next;
}

bool VideoPlayback::Ended() const {
  std::lock_guard<std::mutex> hold(impl_->lock);
  return impl_->ended && impl_->ready.empty() && !impl_->seekTo;
}

void VideoPlayback::Seek(double seconds) {
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->seekTo = std::max(0.0, seconds);
    // Cleared here already, so that no frame from the old place can be taken once Seek returns;
    // Run discards the one it may be merging.
    impl_->ready.clear();
  }
  impl_->changed.notify_all();
}

double VideoPlayback::Duration() const { return impl_->reader.DurationSeconds(); }
double VideoPlayback::FrameSeconds() const { return impl_->FrameSeconds(); }
const InterlaceParams& VideoPlayback::Params() const { return impl_->params; }

}  // namespace vyrn
