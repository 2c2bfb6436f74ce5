#pragma once
// The commands of `vyrn`: each has a file of its own (cli/MergeCommand.cpp, ...) that defines its
// row, and cli/Commands.cpp holds the one table of them.
#include <ostream>
#include <string>

#include "cli/CommandLine.h"

namespace vyrn::cli {

// Where a command reports.
struct Io {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;

  // Carriage-return updates belong on a terminal; in a log or a pipe they are noise.
  bool BarShown(const CommandLine& line) const { return line.progress || (errIsTerminal && !line.quiet); }
};

struct CommandSpec {
  const char* name;
  unsigned options;  // the OptionGroup bits of the shared options it takes
  // Its lines of the usage synopsis, each "vyrn NAME ..." and ending in '\n' (indented under
  // "usage: "), and its paragraph of --help.
  const char* synopsis;
  const char* about;
  // Its options beyond the shared ones: takes the option (true) when it is one of them, keeping
  // the value in line.own; false for any other. Null: none.
  bool (*ownOption)(OptionReader& option, CommandLine& line);
  // Checks the arguments as a whole once all are read (throws UsageError). Null: none.
  void (*check)(CommandLine& line);
  // Does the work; a failure throws (FileError when it is that of one file).
  void (*run)(const CommandLine& line, Io& io);
};

extern const CommandSpec kMergeCommand, kPatternCommand, kViewsCommand, kAlignCommand, kVideoCommand;

// The table's row for `name`; null for no command.
const CommandSpec* FindCommand(std::string_view name);
// Every row, in the order the help lists them.
const CommandSpec* const* CommandsBegin();
const CommandSpec* const* CommandsEnd();

}  // namespace vyrn::cli
