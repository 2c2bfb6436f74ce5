/*
 * Turns a video of several views into an interlaced one in three stages that run at once: a
 * reading thread, the merge on the calling thread and a writing thread. Frames and sound packets
 * pass through `decoded` and `merged` in the order they were read, while two pools of reused
 * pictures hold back a stage that runs ahead. A failure or a stop request ends the queues, both
 * threads are joined, and only then does the first exception reach the caller.
 */
#include "video/VideoMerge.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "framing/CentredCrop.h"
#include "video/BoundedQueue.h"
#include "video/FfmpegDetail.h"
#include "video/FrameMerger.h"
#include "video/VideoError.h"
#include "video/VideoReader.h"

namespace vyrn {
namespace {

using namespace detail;

// Frames in flight between the stages: enough to keep each stage busy while the next one takes
// a frame, few enough that a 4K frame's memory times this stays small.
constexpr std::size_t kFramesInFlight = 3;
// Room in the queues also for the sound packets read between two frames.
constexpr std::size_t kQueueRoom = 256;

struct Decoded {
  VideoFrame frame;
  PacketPtr sound;  // set instead of the frame for a sound packet
};

struct Merged {
  Picture picture;
  std::int64_t pts = 0;
  PacketPtr sound;
};

// The first failure of any stage; it stops every queue so that all stages end soon.
class Failure {
 public:
  // Keeps references to the queues, so they must outlive this object; MergeVideo declares them
  // before it.
  template <typename... Queues>
  explicit Failure(Queues&... queues) : stops_{[&queues] { queues.Stop(); }...} {}
  void Set(std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Stopping the queues can make other stages fail in turn, so only the first exception, the
      // cause, is kept.
      if (!first_) first_ = e;
    }
    for (const auto& stop : stops_) stop();
  }
  void Rethrow() {
    std::lock_guard<std::mutex> hold(lock_);
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex lock_;
  std::exception_ptr first_;
  std::vector<std::function<void()>> stops_;
};

// An exception that leaves a thread's function ends the program, so it is caught here and kept for
// Rethrow. `failure` is held by reference and must outlive the thread.
template <typename Body>
std::thread Stage(Failure& failure, Body body) {
  return std::thread([&failure, body]() mutable {
    try {
      body();
    } catch (...) {
      failure.Set(std::current_exception());
    }
  });
}

}  // namespace

FrameRect DefaultVideoCrop(std::int32_t viewWidth, std::int32_t viewHeight, std::int32_t W, std::int32_t H) {
  return CentredCropInPhoto(viewWidth, viewHeight, W, H);
}

VideoMergeReport MergeVideo(const std::string& input, const std::string& output,
                            const VideoMergeSettings& settings,
                            const std::function<void(const VideoProgress&)>& progress,
                            const std::atomic<bool>* stop) {
  VideoReader reader(input);
  InterlaceParams params = settings.Params;
  std::optional<FrameMerger> merger;
  try {
    const QuiltCell cell = LayoutCell(settings.Layout, reader.Width(), reader.Height(), 0, input);
    const FrameRect crop =
        settings.Crop ? *settings.Crop : DefaultVideoCrop(cell.Width, cell.Height, params.W, params.H);
    params.CropLeft = crop.Left;
    params.CropTop = crop.Top;
    params.CropWidth = crop.Width;
    params.CropHeight = crop.Height;
    merger.emplace(reader.Width(), reader.Height(), settings.Layout, params, input);
  } catch (const VideoError&) {
    throw;
  } catch (const Error& e) {
    throw VideoError(input, e.what());
  }

  VideoOutputSettings out;
  out.Kind = OutputKindOf(output);
  out.Width = params.W;
  out.Height = params.H;
  out.FrameRate = reader.FrameRate();
  out.TimeBase = reader.TimeBase();
  out.Crf = settings.Crf;
  VideoWriter writer(output, out, &reader);

  VideoMergeReport report;
  for (unsigned i = 0; i < reader.Format()->nb_streams; ++i)
    if (reader.Format()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      report.SoundKept = writer.KeepsSound();
      report.SoundDropped = !writer.KeepsSound();
    }

  // Three pictures of each kind go round: a frame returns to its pool once merged, a merged
  // picture once written. The queues have room for 256 items, but the pools keep the pictures
  // among them to three of each kind; the rest is sound.
  BoundedQueue<Picture> framePool(kFramesInFlight), outputPool(kFramesInFlight);
  for (std::size_t i = 0; i < kFramesInFlight; ++i) framePool.Push(Picture()), outputPool.Push(Picture());
  BoundedQueue<Decoded> decoded(kQueueRoom);
  BoundedQueue<Merged> merged(kQueueRoom);
  Failure failure(framePool, outputPool, decoded, merged);
  std::atomic<std::int64_t> written{0};

  // Runs inside reader.Read, on the reading thread. The reader unreferences its packet as soon as
  // the sink returns, so the queue needs a reference of its own.
  reader.SetSoundSink([&](AVPacket* packet) {
    Decoded item;
    item.sound.reset(av_packet_clone(packet));
    if (!item.sound) throw std::bad_alloc();
    decoded.Push(std::move(item));
  });
  std::thread reading = Stage(failure, [&] {
    for (;;) {
      std::optional<Picture> room = framePool.Pop();
      if (!room) return;
      Decoded item;
      item.frame.Pixels = std::move(*room);
      if (!reader.Read(item.frame)) break;
      if (!decoded.Push(std::move(item))) return;
    }
    decoded.Close();
  });
  std::thread writing = Stage(failure, [&] {
    while (std::optional<Merged> item = merged.Pop()) {
      if (item->sound) {
        writer.WriteSound(item->sound.get());
        continue;
      }
      writer.WriteFrame(item->picture, item->pts);
      outputPool.Push(std::move(item->picture));
      ++written;
    }
    // Closed and drained, unless a failure stopped the queue first.
    if (!merged.Stopped()) writer.Finish();
  });

  // The merge runs here, on the engine's threads.
  const auto started = std::chrono::steady_clock::now();
  VideoProgress state;
  state.Total = reader.FrameCountGuess();
  try {
    while (std::optional<Decoded> item = decoded.Pop()) {
      if (stop && stop->load()) throw VideoStopped();
      Merged next;
      // Noted before the move below empties item->sound, after which a sound packet would look
      // like a frame.
      const bool frame = !item->sound;
      if (!frame) {
        next.sound = std::move(item->sound);
      } else {
        std::optional<Picture> room = outputPool.Pop();
        if (!room) break;
        next.picture = std::move(*room);
        merger->Merge(item->frame.Pixels, next.picture);
        next.pts = item->frame.Pts;
        framePool.Push(std::move(item->frame.Pixels));
      }
      if (!merged.Push(std::move(next))) break;
      if (progress && frame) {
        // May lag behind the frame just merged by those still waiting for the writer.
        state.Frames = written.load();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.Fps = seconds > 0 ? state.Frames / seconds : 0;
        progress(state);
      }
    }
    // Catches a stop set during the last progress call, after which the loop ends without looking
    // at `stop` again.
    if (stop && stop->load()) throw VideoStopped();
    merged.Close();
  } catch (...) {
    failure.Set(std::current_exception());
  }
  // Both threads use locals of this function, so they are joined before an exception may leave it.
  // Commit comes after Rethrow so that a failed run never commits its output.
  reading.join();
  writing.join();
  failure.Rethrow();
  writer.Commit();
  report.Frames = written.load();
  if (progress) {
    state.Frames = report.Frames;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.Fps = seconds > 0 ? state.Frames / seconds : 0;
    progress(state);
  }
  return report;
}

}  // namespace vyrn
