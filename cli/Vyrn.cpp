#include "cli/Vyrn.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "calibration/TestPattern.h"
#include "cli/CommandLine.h"
#include "common/Error.h"
#include "framing/CentredCrop.h"
#include "interlace/Interlace.h"
#include "output/AtomicFile.h"
#include "output/BmpWriter.h"
#include "output/GifExport.h"
#include "photos/PictureLoading.h"

namespace vyrn::cli {
namespace {

// One line on stderr, redrawn with '\r' whenever the position (0..100) changes.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool shown) : err_(err), shown_(shown) {}

  void Set(int position) {
    if (!shown_ || position == position_) return;
    position_ = position;
    const int clamped = std::clamp(position, 0, 100);
    const int filled = clamped * kWidth / 100;
    err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << std::string(clamped < 10 ? 2 : clamped < 100 ? 1 : 0, ' ') << clamped << "%"
         << std::flush;
  }
  void Advance(int by) { Set(position_ + by); }
  int Position() const { return position_ < 0 ? 0 : position_; }
  // Ends the line so that what follows starts on a fresh one.
  void Close() {
    if (shown_ && position_ >= 0) err_ << "\n" << std::flush;
    shown_ = false;
  }
  ~ProgressBar() { Close(); }

 private:
  static constexpr int kWidth = 40;
  std::ostream& err_;
  bool shown_;
  int position_ = -1;
};

void Merge(const CommandLine& line, std::ostream& err) {
  const auto N = static_cast<std::int32_t>(line.photos.size());
  InterlaceParams params;
  params.W = line.width;
  params.H = line.height;
  params.P = line.scale;
  params.A = line.angleValue;
  params.Flip = line.flip;
  params.HardEdge = line.hardEdge;
  FrameRect crop;
  if (line.crop) {
    crop = *line.crop;
  } else {
    Picture first;
    LoadPhotoFile(line.photos.front(), first);
    crop = CentredCropInPhoto(first.Width(), first.Height(), line.width, line.height);
  }
  params.CropLeft = crop.Left;
  params.CropTop = crop.Top;
  params.CropWidth = crop.Width;
  params.CropHeight = crop.Height;

  ProgressBar bar(err, !line.quiet);
  bar.Set(0);
  Picture work;
  std::vector<Picture> strips;
  Interlace(line.photos, params, work, strips, [&](int position) { bar.Set(position); });
  std::string gifBytes;
  if (!line.gif.empty())
    gifBytes = EncodeGif(strips, N, line.width, line.height, [&](int step) { bar.Advance(step); });
  ReleaseStrips(strips);

  // Both files are complete under temporary names before either takes its own name, so a failure
  // leaves neither behind.
  AtomicFile bmp(line.output);
  WriteBmp(work, bmp);
  bmp.Finish();
  std::unique_ptr<AtomicFile> gif;
  if (!line.gif.empty()) {
    gif = std::make_unique<AtomicFile>(line.gif);
    gif->Write(gifBytes.data(), gifBytes.size());
    gif->Finish();
    gif->Commit();
  }
  try {
    bmp.Commit();
  } catch (const Error&) {
    if (gif) {
      std::error_code ignored;
      std::filesystem::remove(line.gif, ignored);
    }
    throw;
  }
  bar.Set(100);
}

void Pattern(const CommandLine& line) {
  const Picture pattern = BuildTestPattern(line.width, line.height, static_cast<std::int16_t>(line.scale),
                                           line.angleValue, line.flip, line.hardEdge);
  SaveBmpFile(pattern, line.output);
}

}  // namespace

int RunVyrn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << HelpText();
    return kExitUsage;
  }
  CommandLine line;
  try {
    line = ParseCommandLine(args);
  } catch (const UsageError& e) {
    err << "vyrn: " << e.what() << "\n" << UsageSynopsis() << "Run 'vyrn --help' for every option.\n";
    return kExitUsage;
  }
  try {
    switch (line.command) {
      case Command::Help:
        out << HelpText();
        return kExitOk;
      case Command::Merge:
        Merge(line, err);
        return kExitOk;
      case Command::Pattern:
        Pattern(line);
        return kExitOk;
    }
  } catch (const std::bad_alloc&) {
    err << "vyrn: Out of memory\n";
  } catch (const std::exception& e) {
    err << "vyrn: " << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace vyrn::cli
