// `vyrn merge`: photos of one scene (or the views of one photo and its depth map) interlaced into
// one picture for the screen.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/DepthCommands.h"
#include "framing/CentredCrop.h"
#include "interlace/Interlace.h"
#include "output/AtomicFile.h"
#include "output/BmpWriter.h"
#include "output/GifExport.h"
#include "photos/PictureLoading.h"

namespace vyrn::cli {
namespace {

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

void Run(const CommandLine& line, Io& io) {
  // With a depth map the photos are the views of the one photo, made as the engine asks for them;
  // otherwise a multi-picture file or a quilt stands for all of its views, in their order.
  std::optional<DepthViewSource> depthViews;
  std::vector<std::string> photos;
  if (line.depth.Used()) {
    depthViews.emplace(line);
    photos = depthViews->Names();
  } else {
    for (const std::string& photo : line.photos) {
      const std::vector<std::string> views = PhotoViewNames(photo, line.quilt);
      photos.insert(photos.end(), views.begin(), views.end());
    }
  }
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

  ProgressBar bar(io.err, io.BarShown(line));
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

void Check(CommandLine& line) {
  RequireOutputPicture(line);
  if (line.photos.empty()) throw UsageError("no photos to merge");
  if (!line.gif.empty() && line.gif == line.output) throw UsageError("--gif and -o name the same file");
  if (!line.depth.Used()) {
    if (!line.depth.firstOption.empty())
      throw UsageError(line.depth.firstOption + " needs --depth DEPTH or --own-depth");
    return;
  }
  CheckOneDepthSource(line.depth);
  const std::string how = line.depth.ownDepth ? "merge --own-depth" : "merge --depth";
  if (line.photos.size() != 1)
    throw UsageError(how + " takes one photo, but got " + std::to_string(line.photos.size()));
  // The views come from the one photo and its depth map; a quilt's grid has nothing to split.
  if (line.quilt) throw UsageError(how + " makes the views itself: --quilt cannot go with it");
}

}  // namespace

const CommandSpec kMergeCommand = {
    "merge",
    kPictureOptions | kMergeOptions | kDepthOptions | kProgressOptions | kOutputOption | kPhotoArguments,
    "vyrn merge   [--size WxH] [--scale P] [--angle A] [--crop L,T,W,H] [--flip] [--hard-edge]\n"
    "             [--quilt CxR] [--gif FILE] [--quiet | --progress] -o OUT.bmp PHOTO...\n"
    "vyrn merge   (--depth DEPTH | --own-depth) [--count N] [--strength S] [--focus F]\n"
    "             [merge options] PHOTO\n",
    "vyrn merge interlaces photos of one scene, taken from slightly different viewpoints\n"
    "(left to right), into one picture for the screen, sub-pixel by sub-pixel, in the order\n"
    "the photos are given, and saves it as a 24-bit BMP file. JPEG photos end in .jpg, .JPG,\n"
    ".jpeg or .JPEG (a multi-picture file may also end in .mpo); PNG and HEIF (HEIC, AVIF)\n"
    "files are read by their content whatever their name; any other name is read as BMP.\n"
    "A multi-picture JPEG file (MPO, from stereo cameras) gives one photo per view, in the\n"
    "order of its index; so does a quilt, a picture of C x R views whose name carries the\n"
    "tag _qs{C}x{R}a{aspect} (scene_qs8x6a0.75.png), bottom-left view first, left to right,\n"
    "bottom row to top row.\n",
    nullptr,
    Check,
    Run,
};

}  // namespace vyrn::cli
