#include "cli/Commands.h"

#include <algorithm>
#include <iterator>

namespace vyrn::cli {
namespace {

// The commands of `vyrn`, in the order the synopsis and the help list them. To add one: write
// cli/NameCommand.cpp with its CommandSpec (options, synopsis, paragraph of help, argument check
// and run function, reusing the shared options of cli/CommandLine.h), declare it in
// cli/Commands.h, add its row here and its file to cli/CMakeLists.txt, and describe any option
// of its own in the manual page and the completion (dist/).
const CommandSpec* const kCommands[] = {
    &kMergeCommand,
    &kPatternCommand,
    &kViewsCommand,
    &kAlignCommand,
    &kVideoCommand,
};

}  // namespace

const CommandSpec* FindCommand(std::string_view name) {
  const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [&](const CommandSpec* c) { return name == c->name; });
  return it == std::end(kCommands) ? nullptr : *it;
}

const CommandSpec* const* CommandsBegin() { return std::begin(kCommands); }
const CommandSpec* const* CommandsEnd() { return std::end(kCommands); }

}  // namespace vyrn::cli
