#pragma once
// A set of views written into a folder as DIR/view01.png .. viewNN.png, by `vyrn views` and
// `vyrn align`. Every view is complete under a temporary name before any takes its own, so a
// failure leaves the folder as it was (a folder made here is removed again); once the new set
// stands, views of an earlier, longer run (viewNN.png beyond the new count) that this tool wrote
// are removed, so that the folder holds one set.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Picture.h"
#include "output/AtomicFile.h"

namespace vyrn::cli {

class ViewFolder {
 public:
  // Makes the folder when missing and opens a temporary for each of `count` views; a folder in a
  // view's place is refused before anything is written. Failures throw FileError.
  ViewFolder(const std::string& dir, std::int32_t count);
  ~ViewFolder();
  ViewFolder(const ViewFolder&) = delete;
  ViewFolder& operator=(const ViewFolder&) = delete;

  // Makes view k (from 0) with `make` and writes it as PNG, a few views at once, each on a thread
  // of its own; `progress` gets 0..100 as views are done. The lowest failing view's error is the
  // one thrown, as a run view after view would meet it first.
  using MakeView = std::function<void(std::int32_t k, Picture& view)>;
  void Write(const MakeView& make, const std::function<void(int)>& progress);
  // Every view takes its name; views of this tool's own up to `highest` (a count) beyond them go.
  // Returns lines for the user about earlier views removed or kept, otherwise nothing.
  std::string Commit(std::int32_t highest);

 private:
  std::string dir_;
  bool created_ = false, kept_ = false;
  int slot_ = -1;  // the registry entry that removes a folder made here on a signal
  std::vector<std::unique_ptr<AtomicFile>> files_;
};

}  // namespace vyrn::cli
