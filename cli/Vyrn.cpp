#include "cli/Vyrn.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "calibration/TestPattern.h"
#include "cli/CommandLine.h"
#include "cli/DepthCommands.h"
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
         << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] "
         << std::string(clamped < 10    ? 2
                        : clamped < 100 ? 1
                                        : 0,
                        ' ')
         << clamped << "%" << std::flush;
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

// Keeps the file that stands at `path` now (if any) reachable under a second name, a hard link
// beside it, until Restore puts it back or the object goes and the link with it.
class EarlierFile {
 public:
  explicit EarlierFile(const std::string& path) : path_(path) {
    if (::access(path.c_str(), F_OK) != 0) {
      existed_ = false;
      return;
    }
    for (int attempt = 0; attempt < 100 && link_.empty(); ++attempt) {
      const std::string candidate =
          path + ".earlier-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      if (::link(path.c_str(), candidate.c_str()) == 0)
        link_ = candidate;
      else if (errno != EEXIST)
        break;
    }
    // Without a link (a file system without hard links) there is nothing to put back; the
    // earlier file is then replaced as with a plain write.
  }
  ~EarlierFile() {
    if (!link_.empty()) ::unlink(link_.c_str());
  }
  EarlierFile(const EarlierFile&) = delete;
  EarlierFile& operator=(const EarlierFile&) = delete;

  // Puts the earlier file back under its name, or removes the new one when there was none.
  void Restore() const {
    if (!existed_)
      ::unlink(path_.c_str());
    else if (!link_.empty())
      ::rename(link_.c_str(), path_.c_str());
  }

 private:
  std::string path_;
  std::string link_;
  bool existed_ = true;
};

// A failure tied to one file: reported as "vyrn: PATH: message", the message as the core gave it.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& path, const std::string& message) : std::runtime_error(message), path_(path) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs `step`, which reads or writes `path`; its failure names that file.
template <typename Step>
void OnFile(const std::string& path, Step&& step) {
  try {
    step();
  } catch (const Error& e) {
    throw FileError(path, e.what());
  }
}

void Merge(const CommandLine& line, bool barShown, std::ostream& err) {
  // With --depth the photos are the views of the one photo, made as the engine asks for them;
  // otherwise a multi-picture file or a quilt stands for all of its views, in their order.
  std::optional<DepthViewSource> depthViews;
  if (!line.depth.depth.empty()) depthViews.emplace(line);
  std::vector<std::string> fileViews;
  if (!depthViews)
    for (const std::string& photo : line.photos) {
      const std::vector<std::string> views = PhotoViewNames(photo, line.quilt);
      fileViews.insert(fileViews.end(), views.begin(), views.end());
    }
  const std::vector<std::string>& photos = depthViews ? depthViews->Names() : fileViews;
  const auto N = static_cast<std::int32_t>(photos.size());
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
  } else if (depthViews) {
    crop = CentredCropInPhoto(depthViews->Width(), depthViews->Height(), line.width, line.height);
  } else {
    Picture first;
    OnFile(photos.front(), [&] { LoadPhotoFile(photos.front(), first); });
    crop = CentredCropInPhoto(first.Width(), first.Height(), line.width, line.height);
  }
  params.CropLeft = crop.Left;
  params.CropTop = crop.Top;
  params.CropWidth = crop.Width;
  params.CropHeight = crop.Height;

  ProgressBar bar(err, barShown);
  bar.Set(0);
  Picture work;
  std::vector<Picture> strips;
  const ProgressReport progress = [&](int position) { bar.Set(position); };
  const PhotoLoader loader = depthViews ? depthViews->Loader() : PhotoLoader();
  try {
    Interlace(photos, params, work, strips, progress, loader);
  } catch (const PhotoError& e) {
    throw FileError(photos[e.Index], e.what());
  }
  std::string gifBytes;
  if (!line.gif.empty())
    OnFile(line.gif, [&] {
      gifBytes = EncodeGif(strips, N, line.width, line.height, [&](int step) { bar.Advance(step); });
    });
  ReleaseStrips(strips);

  // Both files are complete under temporary names before either takes its own name. The GIF takes
  // its name first; should the BMP then fail to take its own, the GIF that stood there before is
  // put back from a hard link made beforehand, so a failure changes neither file.
  std::optional<AtomicFile> bmp;
  OnFile(line.output, [&] {
    bmp.emplace(line.output);
    WriteBmp(work, *bmp);
    bmp->Finish();
  });
  if (!line.gif.empty()) {
    std::optional<AtomicFile> gif;
    OnFile(line.gif, [&] {
      gif.emplace(line.gif);
      gif->Write(gifBytes.data(), gifBytes.size());
      gif->Finish();
    });
    const EarlierFile earlierGif(line.gif);
    OnFile(line.gif, [&] { gif->Commit(); });
    try {
      OnFile(line.output, [&] { bmp->Commit(); });
    } catch (const FileError&) {
      earlierGif.Restore();
      throw;
    }
  } else {
    OnFile(line.output, [&] { bmp->Commit(); });
  }
  bar.Set(100);
}

void Pattern(const CommandLine& line) {
  const Picture pattern = BuildTestPattern(line.width, line.height, static_cast<std::int16_t>(line.scale),
                                           line.angleValue, line.flip, line.hardEdge);
  OnFile(line.output, [&] { SaveBmpFile(pattern, line.output); });
}

}  // namespace

int RunVyrn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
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
        // Carriage-return updates belong on a terminal; in a log or a pipe they are noise.
        Merge(line, line.progress || (errIsTerminal && !line.quiet), err);
        return kExitOk;
      case Command::Pattern:
        Pattern(line);
        return kExitOk;
      case Command::Views: {
        ProgressBar bar(err, line.progress || (errIsTerminal && !line.quiet));
        const std::string note = RunViews(line, [&](int position) { bar.Set(position); });
        bar.Close();
        if (!note.empty()) err << "vyrn: " << note << "\n";
        return kExitOk;
      }
    }
  } catch (const FileError& e) {
    err << "vyrn: " << e.Path() << ": " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    err << "vyrn: Out of memory\n";
  } catch (const std::exception& e) {
    err << "vyrn: " << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace vyrn::cli
