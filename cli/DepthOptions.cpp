/*
 * Reads the depth options that carry a value, one per call, into a DepthOptions. A name that is
 * not among them is turned down before its value is fetched, which leaves the argument for other
 * parsers. Whether the two depth sources clash is a separate check, meant for when all options
 * have been read.
 */
#include "cli/DepthOptions.h"

#include "cli/CommandLine.h"
#include "common/Error.h"
#include "depth/DepthViews.h"

namespace vyrn::cli {

bool IsDepthOption(const std::string& name) {
  return name == "--depth" || name == "--count" || name == "--strength" || name == "--focus";
}

bool ParseDepthOption(const std::string& name, const std::function<std::string()>& value,
                      DepthOptions& options) {
  if (!IsDepthOption(name)) return false;
  // Later options leave this alone: after "--count 4 --focus 1" it still holds --count.
  if (options.firstOption.empty()) options.firstOption = name;
  const std::string text = value();
  const auto number = [&](auto parse) {
    try {
      return parse(text);
    } catch (const Error& e) {
      throw UsageError(name + ": " + e.what());
    }
  };
  if (name == "--depth") {
    if (text.empty()) throw UsageError("option --depth needs a file name");
    options.depth = text;
  } else if (name == "--count") {
    options.count = number(ParseInt);
    if (options.count < 1 || options.count > kMaxDepthViews)
      throw UsageError("--count " + text + ": the view count must be 1 to " + std::to_string(kMaxDepthViews));
  } else if (name == "--strength") {
    options.strength = number(ParseFloat);
    // The negated test also refuses a NaN, for which every comparison is false; the focus check
    // below does the same.
    if (!(*options.strength >= 0)) throw UsageError("--strength " + text + ": must be 0 or more pixels");
  } else {
    options.focus = number(ParseFloat);
    if (!(options.focus >= 0 && options.focus <= 1))
      throw UsageError("--focus " + text + ": must be 0 (black, far) to 1 (white, near)");
  }
  return true;
}

void CheckOneDepthSource(const DepthOptions& options) {
  if (!options.depth.empty() && options.ownDepth)
    throw UsageError("--depth and --own-depth both name a depth map: give one of them");
}

}  // namespace vyrn::cli
