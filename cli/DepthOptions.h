#pragma once
// The options that make views from one photo and its depth map, shared by `vyrn views` and
// `vyrn merge --depth`:
//   --depth FILE   the depth map (white near, black far)
//   --own-depth    the depth map the photo file stores itself (a HEIC depth image); what
//                  `vyrn views` uses without --depth
//   --count N      how many views, 1 to 64 (default 8)
//   --strength S   pixels between neighbouring views at full depth (default: a 200th of the width)
//   --focus F      the depth that stays in place, 0 (black) to 1 (white) (default 0.5)
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/Arith.h"

namespace vyrn::cli {

struct DepthOptions {
  std::string depth;      // the depth map file; empty: none given
  bool ownDepth = false;  // the photo's own depth map instead
  std::int32_t count = 8;
  std::optional<Ext> strength;
  Ext focus = 0.5L;
  std::string firstOption;  // the first of these options given, for "needs --depth" messages

  // Whether views are made from a depth map at all.
  bool Used() const { return !depth.empty() || ownDepth; }
};

// The options above that take a value: all but --own-depth, a flag that the command line takes.
bool IsDepthOption(const std::string& name);

// Takes `name` when it is one of the options above with a value, reading it with `value`; false for
// every other name. Values out of range throw UsageError.
bool ParseDepthOption(const std::string& name, const std::function<std::string()>& value,
                      DepthOptions& options);

// Refuses --depth and --own-depth given together (UsageError).
void CheckOneDepthSource(const DepthOptions& options);

}  // namespace vyrn::cli
