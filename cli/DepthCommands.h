#pragma once
// `vyrn views` and the view source of `vyrn merge --depth`: the views of one photo made from its
// depth map (depth/DepthViews.h).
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

// Writes DIR/view01.png .. viewNN.png for `vyrn views`. Every view is complete under a temporary
// name before any takes its own, so a failure leaves the folder as it was (a folder the command
// created is removed again); views of an earlier, longer run (viewNN.png beyond the new count)
// are then removed, so that the folder holds one set. `progress` gets 0..100. Returns a line for
// the user when earlier views were removed, otherwise nothing.
std::string RunViews(const CommandLine& line, const std::function<void(int)>& progress);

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
