/*
 * Turns one photo and its depth map into a numbered series of views that a merge can load as if
 * they were photo files. Constructing the source loads the photo, then the depth map checked
 * against it, then sets up the views, and lists one file name per view. The loader it hands out
 * finds a requested name in that list and makes the view at that place, so the order of the names
 * is what ties a name to its view.
 */
#include "cli/DepthCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/CommandContext.h"
#include "common/Error.h"
#include "depth/DepthMap.h"
#include "depth/DepthViews.h"
#include "photos/PictureLoading.h"

namespace vyrn::cli {
namespace {

DepthViewSettings Settings(const DepthOptions& options) {
  DepthViewSettings s;
  s.Count = options.count;
  s.Strength = options.strength;
  s.Focus = options.focus;
  return s;
}

}  // namespace

// The members are initialised in the order they are declared, and each needs those before it: the
// depth map is compared with the photo's size, and the views are built from both. Keep this order.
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
    // Compared again on the loaded map, so that a size mismatch is refused whatever the loader did
    // with the expected size.
    if (depth.Width != size.Width || depth.Height != size.Height)
      throw Error(DepthSizeMessage(path, depth.Width, depth.Height, size));
    return depth;
  }
  // The depth image stored in the photo file, as a failure of the photo.
  static DepthMap OwnDepth(const Picture& photo, const std::string& photoName) {
    const ExpectedDepthSize size{photo.Width(), photo.Height(), photoName};
    std::optional<DepthMap> depth = LoadStoredDepthMap(photoName, &size);
    if (!depth) throw Error("the photo has no depth map of its own: give one with --depth DEPTH");
    return std::move(*depth);
  }
  static DepthMap AnyDepth(const CommandLine& line, const Picture& photo) {
    const std::string& photoName = line.photos.front();
    // Each branch reports failures under the file it reads: the photo for a stored depth map, the
    // depth file otherwise.
    if (line.depth.ownDepth) return OnFile(photoName, [&] { return OwnDepth(photo, photoName); });
    return OnFile(line.depth.depth, [&] { return Depth(line.depth.depth, photo, photoName); });
  }
  explicit Loaded(const CommandLine& line)
      : photo(Photo(line.photos.front())),
        depth(AnyDepth(line, photo)),
        views(photo, depth, Settings(line.depth), line.photos.front(),
              line.depth.ownDepth ? line.photos.front() : line.depth.depth) {}
};

std::string DepthViewFileName(std::int32_t k) {
  // Views count from 0 but names from 1: k = 0 gives view01.png, k = 9 gives view10.png. The
  // padding keeps names in view order when sorted, up to 99 views.
  const std::int32_t n = k + 1;
  return std::string("view") + (n < 10 ? "0" : "") + std::to_string(n) + ".png";
}

DepthViewSource::DepthViewSource(const CommandLine& line) : loaded_(std::make_unique<Loaded>(line)) {
  for (std::int32_t k = 0; k < loaded_->views.Count(); ++k) names_.push_back(DepthViewFileName(k));
}

// Defined here, where Loaded is complete, because the unique_ptr must be able to delete it.
DepthViewSource::~DepthViewSource() = default;

std::int32_t DepthViewSource::Width() const { return loaded_->photo.Width(); }
std::int32_t DepthViewSource::Height() const { return loaded_->photo.Height(); }
const DepthViews& DepthViewSource::Views() const { return loaded_->views; }

PhotoLoader DepthViewSource::Loader() const {
  // The engine asks for several views at once from its own threads: each view on one thread.
  const Loaded* loaded = loaded_.get();
  // The loader borrows both pointers, so it must not be called after this object is gone.
  const std::vector<std::string>* names = &names_;
  return [loaded, names](const std::string& name, Picture& target) {
    const auto at = std::find(names->begin(), names->end(), name);
    if (at == names->end()) throw Error(msg::CannotOpenFile(name, std::strerror(ENOENT)));
    loaded->views.View(static_cast<std::int32_t>(at - names->begin()), target, 1);
  };
}

}  // namespace vyrn::cli
