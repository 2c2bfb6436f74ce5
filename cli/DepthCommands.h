#pragma once
// The views of one photo made from its depth map (depth/DepthViews.h), for `vyrn views` and
// `vyrn merge --depth`.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "common/Picture.h"
#include "depth/DepthViews.h"
#include "interlace/Interlace.h"

namespace vyrn::cli {

// The file name of view k (0 leftmost) in the output folder: view01.png, view02.png, ...
std::string DepthViewFileName(std::int32_t k);

// The photo and depth map of the command line, loaded and checked on construction, and their
// views. For `vyrn merge --depth` they are the engine's photos: names and a loader that makes each
// view when the engine asks for it, so no view is written or held longer than the engine holds a
// photo.
class DepthViewSource {
 public:
  explicit DepthViewSource(const CommandLine& line);
  ~DepthViewSource();

  const std::vector<std::string>& Names() const { return names_; }
  PhotoLoader Loader() const;
  std::int32_t Width() const;
  std::int32_t Height() const;
  const DepthViews& Views() const;

 private:
  struct Loaded;
  std::unique_ptr<Loaded> loaded_;
  std::vector<std::string> names_;
};

}  // namespace vyrn::cli
