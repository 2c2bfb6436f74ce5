// `vyrn merge`: photos of one scene (or the views of one photo and its depth map) interlaced into
// one picture for the screen.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "align/AlignedViews.h"
#include "cli/AlignOptions.h"
#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/DepthCommands.h"
#include "framing/CentredCrop.h"
#include "interlace/Interlace.h"
#include "output/AtomicFile.h"
#include "output/GifExport.h"
#include "output/PictureFile.h"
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

// With the views counted (a multi-picture file, a quilt or a depth map gives several), a matching
// value too small for them is a bad argument, not an arithmetic failure halfway: ViewStep =
// Round(P / N / 1000 * A) must not round to 0, so P / N / 1000 * A must pass one half.
void CheckViewStep(const CommandLine& line, std::int32_t N, const std::string& noun) {
  CheckScaleAndAngleSigns(line);
  if (ComputeViewStep(line.scale, N, line.angleValue) != 0) return;
  // The estimate is within a step or two of the least P; the engine's formula decides.
  constexpr std::int64_t kMaxP = std::numeric_limits<std::int32_t>::max();
  std::int64_t least = std::max<std::int64_t>(1, std::int64_t{N} * 500 / line.angleValue - 2);
  while (least < kMaxP && ComputeViewStep(static_cast<std::int32_t>(least), N, line.angleValue) == 0) ++least;
  throw UsageError("with " + std::to_string(N) + " " + noun + (N == 1 ? "" : "s") + " --scale must be at least " +
                   std::to_string(least) + " at angle " + line.angleText);
}

void Run(const CommandLine& line, Io& io) {
  const AlignChoice choice = AlignChoiceOf(line);
  const OrientationChoice orientation(choice);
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
  CheckViewStep(line, N, photos.size() == line.photos.size() && !depthViews ? "photo" : "view");
  InterlaceParams params;
  params.W = line.width;
  params.H = line.height;
  params.P = line.scale;
  params.A = line.angleValue;
  params.Flip = line.flip;
  params.HardEdge = line.hardEdge;
  const PhotoLoader loader = depthViews ? depthViews->Loader() : PhotoLoader();

  // The output files are opened before the long work, so that an output that cannot be written
  // fails at once, and a run that fails or is interrupted on the way removes their temporaries.
  std::unique_ptr<AtomicFile> picture, gif;
  OnFile(OutputLabel(line.output), [&] { picture = OpenOutputFile(line.output); });
  if (!line.gif.empty()) OnFile(OutputLabel(line.gif), [&] { gif = OpenOutputFile(line.gif); });

  ProgressBar bar(io.err, io.BarShown(line));
  bar.Set(0);
  // With --align the merge takes each view from its photo's rows as they are decoded, warped
  // onto the common frame; the crop is in the frame's pixels. The engine names the views by
  // their places, so that a photo given twice is two views.
  std::optional<Alignment> aligned;
  std::vector<std::string> places;
  PhotoLoader viewLoader = loader;
  PhotoRowVisitor rows;
  if (choice.align) {
    aligned = AlignForCommand(photos, choice.settings, [&](int p) { bar.Set(p * 3 / 10); }, loader);
    for (std::size_t i = 0; i < photos.size(); ++i) places.push_back(std::to_string(i));
    const auto place = [](const std::string& name) { return static_cast<std::size_t>(std::stoul(name)); };
    viewLoader = [&, place](const std::string& name, Picture& target) {
      const std::size_t i = place(name);
      if (!loader) {
        target = AlignedView(photos[i], *aligned, i);
        return;
      }
      Picture photo;
      loader(photos[i], photo);
      target = AlignedView(photo, *aligned, i);
    };
    rows = [&, place](const std::string& name, PictureRowSink& sink, FileBytes& bytes) {
      const std::size_t i = place(name);
      const ViewMap& map = aligned->Views[i];
      if (!loader) return VisitAlignedRows(photos[i], map, aligned->FrameWidth, aligned->FrameHeight, sink, bytes);
      Picture photo;
      loader(photos[i], photo);
      VisitAlignedRows(photo, map, aligned->FrameWidth, aligned->FrameHeight, sink);
    };
  }
  FrameRect crop;
  if (line.crop) {
    crop = *line.crop;
  } else if (aligned) {
    crop = CentredCropInPhoto(aligned->FrameWidth, aligned->FrameHeight, line.width, line.height);
  } else if (depthViews) {
    crop = CentredCropInPhoto(depthViews->Width(), depthViews->Height(), line.width, line.height);
  } else {
    Picture first;
    OnFile(photos.front(), [&] { LoadPhotoFile(photos.front(), first); });
    if (first.Empty())
      throw FileError(photos.front(), "the photo has no pixels (the file is empty): there is nothing to centre "
                                      "the crop on; give --crop L,T,W,H to merge it all the same");
    crop = CentredCropInPhoto(first.Width(), first.Height(), line.width, line.height);
  }
  params.CropLeft = crop.Left;
  params.CropTop = crop.Top;
  params.CropWidth = crop.Width;
  params.CropHeight = crop.Height;

  Picture work;
  std::vector<Picture> strips;
  const int from = aligned ? 30 : 0;
  const ProgressReport progress = [&](int position) { bar.Set(from + position * (100 - from) / 100); };
  try {
    Interlace(aligned ? places : photos, params, work, strips, progress, viewLoader, InterlaceOptions{}, rows);
  } catch (const PhotoError& e) {
    throw FileError(photos[e.Index], e.what(), e.Detail());
  }
  std::string gifBytes;
  if (gif)
    OnFile(OutputLabel(line.gif), [&] {
      gifBytes = EncodeGif(strips, N, line.width, line.height, [&](int step) { bar.Advance(step); });
    });
  ReleaseStrips(strips);

  // Both files are complete under temporary names before either takes its own name. The GIF takes
  // its name first; should the picture then fail to take its own, the GIF that stood there before
  // is put back from a hard link made beforehand, so a failure changes neither file.
  OnFile(OutputLabel(line.output), [&] {
    WritePicture(work, *picture, PictureKindForName(line.output));
    picture->Finish();
  });
  if (gif) {
    OnFile(OutputLabel(line.gif), [&] {
      gif->Write(gifBytes.data(), gifBytes.size());
      gif->Finish();
    });
    // A GIF written in place (a pipe, a device) has nothing to put back.
    std::optional<EarlierFile> earlierGif;
    if (!gif->InPlace()) earlierGif.emplace(gif->Destination());
    OnFile(OutputLabel(line.gif), [&] { gif->Commit(); });
    try {
      OnFile(OutputLabel(line.output), [&] { picture->Commit(); });
    } catch (const FileError&) {
      if (earlierGif) earlierGif->Restore();
      throw;
    }
  } else {
    OnFile(OutputLabel(line.output), [&] { picture->Commit(); });
  }
  bar.Set(100);
}

bool OwnOption(OptionReader& option, CommandLine& line) { return ReadAlignOption(option, line, true); }

void Check(CommandLine& line) {
  RequireOutputPicture(line);
  const AlignChoice choice = AlignChoiceOf(line);
  if (choice.keyGiven && !choice.align) throw UsageError("--key needs --align");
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
    "             [--quilt CxR] [--gif FILE] [--align [--key X,Y | --key none]]\n"
    "             [--no-auto-orient] [--quiet | --progress] -o OUT.bmp PHOTO...\n"
    "vyrn merge   (--depth DEPTH | --own-depth) [--count N] [--strength S] [--focus F]\n"
    "             [merge options] PHOTO\n",
    "vyrn merge interlaces photos of one scene, taken from slightly different viewpoints\n"
    "(left to right), into one picture for the screen, sub-pixel by sub-pixel, in the order\n"
    "the photos are given, and saves it as a 24-bit BMP (or PNG) file. JPEG photos end in .jpg,\n"
    ".JPG, .jpeg or .JPEG (a multi-picture file may also end in .mpo), or begin like a JPEG\n"
    "stream whatever their name; PNG, HEIF (HEIC, AVIF) and GIF files (the first frame) are read\n"
    "by their content whatever their name; anything else is read as BMP.\n"
    "A multi-picture JPEG file (MPO, from stereo cameras) gives one photo per view, in the\n"
    "order of its index; so does a quilt, a picture of C x R views whose name carries the\n"
    "tag _qs{C}x{R}a{aspect} (scene_qs8x6a0.75.png), bottom-left view first, left to right,\n"
    "bottom row to top row. JPEG photos stand upright as their EXIF orientation says, unless\n"
    "--no-auto-orient keeps the stored orientation. With --align, merge aligns the photos as\n"
    "vyrn align does and merges the aligned views without writing them, byte for byte the merge\n"
    "of the views align writes; --crop is then in the pixels of the aligned views (their common\n"
    "frame), and --key X,Y sets the key subject (without --key the median disparity of the\n"
    "frame's centre third is put at zero, --key none keeps the arrangement as shot).\n",
    OwnOption,
    Check,
    Run,
};

}  // namespace vyrn::cli
