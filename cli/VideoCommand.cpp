// `vyrn video`: every frame of a 3D video merged from its views into an interlaced video.
#include <csignal>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "common/Arith.h"
#include "video/VideoError.h"
#include "video/VideoMerge.h"

namespace vyrn::cli {
namespace {

// Filled by OwnOption and completed by Check, which ends in a UsageError when no layout is found,
// so Run can dereference `layout` without testing it.
struct VideoOptions {
  std::optional<VideoLayout> layout;
  bool layoutFromName = false;
  int crf = kDefaultCrf;
};

// The first call stores the defaults, later calls reach the same object. Check calls it even when
// neither option was given, so the any_cast in Run finds a VideoOptions.
VideoOptions& Own(CommandLine& line) {
  if (!line.own.has_value()) line.own = VideoOptions{};
  return std::any_cast<VideoOptions&>(line.own);
}

bool OwnOption(OptionReader& option, CommandLine& line) {
  if (option.Name() == "--layout") {
    const std::string kind = option.Value();
    try {
      // Only quilt reads a second value, its grid: `--layout quilt 4x2` calls Value() twice,
      // `--layout sbs` once, so the word after sbs is left alone.
      Own(line).layout = ParseVideoLayout(kind, kind == "quilt" ? option.Value() : std::string());
    } catch (const Error& e) {
      throw UsageError(std::string("--layout: ") + e.what());
    }
    return true;
  }
  if (option.Name() == "--crf") {
    const std::string text = option.Value();
    int crf = 0;
    try {
      crf = ParseInt(text);
    } catch (const Error& e) {
      throw UsageError(std::string("--crf: ") + e.what());
    }
    // ParseInt accepts a sign, so "-1" parses and is refused here; `crf` is stored only once it is
    // in range.
    if (crf < 0 || crf > 51) throw UsageError("--crf " + text + " is outside 0 (lossless) to 51");
    Own(line).crf = crf;
    return true;
  }
  return false;
}

void Check(CommandLine& line) {
  VideoOptions& own = Own(line);
  if (line.output.empty()) throw UsageError("missing -o OUT.mkv, OUT.mp4 or DIR/: the video to write");
  if (line.photos.size() != 1)
    throw UsageError("video takes one video, but got " + std::to_string(line.photos.size()));
  if (line.quilt) throw UsageError("video takes a quilt's grid with --layout quilt CxR, not --quilt");
  if (!line.gif.empty()) throw UsageError("video writes no GIF: --gif cannot go with it");
  if (line.depth.Used() || !line.depth.firstOption.empty())
    throw UsageError("video merges the views its frames hold: depth options cannot go with it");
  // Writing over the video being read would lose it.
  std::error_code same;
  // Equal text is caught even when no such file exists; equivalent() also catches one file under
  // two paths, such as a.mkv and ./a.mkv. With the error_code it returns false instead of throwing
  // when the output does not exist yet. front() relies on the check above that there is exactly
  // one input.
  if (line.output == line.photos.front() || std::filesystem::equivalent(line.output, line.photos.front(), same))
    throw UsageError("-o names the video itself: write the interlaced video to another file");
  try {
    OutputKindOf(line.output);
    // --layout wins over a tag: clip_SBS.mp4 with `--layout tb` is read as tb, and the name is not
    // parsed at all.
    if (!own.layout) {
      own.layout = LayoutFromFileName(line.photos.front());
      own.layoutFromName = own.layout.has_value();
    }
  } catch (const Error& e) {
    throw UsageError(e.what());
  }
  if (!own.layout)
    throw UsageError(
        "no layout: give --layout sbs, tb or quilt CxR, or name the video with a tag such as "
        "_SBS, _TB or _qs4x2a0.75");
}

// Ctrl-C and its kin stop the run between two frames; the output's temporary goes with it.
volatile std::sig_atomic_t stopSignal = 0;
// MergeVideo gets the address of this flag, while stopSignal keeps which signal came, so that Run
// can raise the same one.
std::atomic<bool> stopRequested{false};

extern "C" void OnStopSignal(int signal) {
  // The number goes in before the flag, so a merge stopped by the flag finds it non-zero in Run.
  // Two plain stores are all a handler may risk here: allocating or printing is not
  // async-signal-safe.
  stopSignal = signal;
  stopRequested.store(true);
}

// Holds the three handlers for the length of one merge and puts the earlier ones back on every way
// out of the scope, exceptions included.
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers go in: clearing afterwards could wipe out a signal that had just
    // arrived.
    stopSignal = 0;
    stopRequested = false;
    // Zeroed flags mean no SA_RESETHAND, so a second Ctrl-C sets the flag again rather than
    // killing the process.
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int kCount = 3;
  static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[kCount];
};

// "[#####        ]  31%  123/400 frames  58.3 fps", redrawn in place; without a frame count,
// the frames and the rate alone.
class FrameBar {
 public:
  FrameBar(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
  // The bar is redrawn after "\r" without a newline; this ends its line so that the next message
  // starts on a fresh one.
  ~FrameBar() {
    if (drawn_) err_ << "\n" << std::flush;
  }
  void Set(const VideoProgress& p) {
    if (!shown_) return;
    // A few redraws a second are enough to read; the last frame is always drawn.
    const auto now = std::chrono::steady_clock::now();
    // At 58 fps a frame comes about every 17 ms, so roughly one in six is drawn.
    if (drawn_ && p.Frames != p.Total && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    char text[160];
    if (p.Total > 0) {
      // 123 of 400 gives 30 (30.75 cut) and 9 of the 30 marks. The cap matters when more frames
      // come than Total says: without it 30 - filled would go negative and turn into a huge string
      // length.
      const std::int64_t percent = std::min<std::int64_t>(100, p.Frames * 100 / p.Total);
      const int filled = static_cast<int>(percent * 30 / 100);
      std::snprintf(text, sizeof text, "\r[%s%s] %3d%%  %lld/%lld frames  %.1f fps",
                    std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(30 - filled), ' ').c_str(),
                    static_cast<int>(percent), static_cast<long long>(p.Frames),
                    static_cast<long long>(p.Total), p.Fps);
    } else {
      std::snprintf(text, sizeof text, "\r%lld frames  %.1f fps", static_cast<long long>(p.Frames), p.Fps);
    }
    err_ << text << std::flush;
    drawn_ = true;
  }

 private:
  std::ostream& err_;
  bool shown_, drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

void Run(const CommandLine& line, Io& io) {
  const auto& own = std::any_cast<const VideoOptions&>(line.own);
  const std::string& input = line.photos.front();
  if (!line.quiet)
    io.err << "vyrn: " << input << ": " << DescribeLayout(*own.layout) << " (" << LayoutViewCount(*own.layout)
           << " views), " << (own.layoutFromName ? "from the file name" : "as --layout says") << "\n";
  VideoMergeSettings settings;
  settings.Layout = *own.layout;
  settings.Params.W = line.width;
  settings.Params.H = line.height;
  settings.Params.P = line.scale;
  settings.Params.A = line.angleValue;
  settings.Params.Flip = line.flip;
  settings.Params.HardEdge = line.hardEdge;
  settings.Crop = line.crop;
  settings.Crf = own.crf;

  std::optional<VideoMergeReport> report;
  int signal = 0;
  {
    // Leaving this block destroys the bar first, ending its line, and then restores the earlier
    // signal handlers; both must happen before the raise below.
    StopSignals signals;
    FrameBar bar(io.err, io.BarShown(line));
    try {
      report = MergeVideo(
          input, line.output, settings, [&](const VideoProgress& p) { bar.Set(p); }, &stopRequested);
    } catch (const VideoStopped&) {
      signal = stopSignal;
      // A stop without a signal has nothing to raise again, so the exception goes on to the
      // caller.
      if (!signal) throw;
    } catch (const VideoError& e) {
      // Rethrown as FileError so that RunVyrn names the file in front of the message.
      throw FileError(e.File, e.what());
    }
  }
  if (signal) {
    // Everything written is gone; end as the signal would have ended the tool.
    std::raise(signal);
    // Reached only when raise() returns, for instance because the restored disposition ignores the
    // signal; the run then still ends as a failure.
    throw VideoStopped();
  }
  if (!line.quiet && report && report->SoundDropped)
    io.err << "vyrn: " << line.output << ": PNG frames keep no sound; the video's sound is not written\n";
}

}  // namespace

// The video arrives as a photo argument, which is why Check and Run read it from `line.photos`.
const CommandSpec kVideoCommand = {
    "video",
    kPictureOptions | kMergeOptions | kProgressOptions | kOutputOption | kPhotoArguments,
    "vyrn video   [--layout sbs|tb|quilt CxR] [--crf N] [merge options] [--quiet | --progress]\n"
    "             -o OUT.mkv|OUT.mp4|DIR/ VIDEO\n",
    "vyrn video merges every frame of a 3D video into an interlaced frame, as merge does with\n"
    "the frame's views for photos (the same --size, --scale, --angle, --crop in the pixels of\n"
    "one view, --flip and --hard-edge), and keeps its sound, timestamps and frame rate.\n"
    "--layout says how the views sit in a frame: sbs, the left half is the leftmost view; tb,\n"
    "the top half is; quilt CxR, C x R views, the bottom-left first. Without it the file name\n"
    "says it: _sbs, _SBS or _LR, _tb, _TB or _OU, or a quilt tag _qs{C}x{R}a{aspect}.\n"
    "The output's name picks its kind: OUT.mkv is FFV1, RGB and lossless (the best choice for\n"
    "playing on the computer that drives the screen); OUT.mp4 is H.264 in RGB 4:4:4 through\n"
    "libx264rgb, --crf N setting its quality (0 lossless, 51 worst, default 12), for screens\n"
    "and photo frames that only play files; DIR/ gets numbered PNG frames (no sound). Never\n"
    "4:2:0 or other chroma subsampling: it blends the colours of neighbouring pixels, which\n"
    "on an interlaced frame belong to different views, and destroys the 3D effect. A YUV\n"
    "video is converted to full-range RGB with the matrix and range its stream names.\n"
    "Ctrl-C stops between two frames and leaves no output file.\n",
    OwnOption,
    Check,
    Run,
};

}  // namespace vyrn::cli
