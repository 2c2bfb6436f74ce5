/*
 * Takes one command line from arguments to exit status. Parsing and running sit in separate try
 * blocks, so that a UsageError from parsing brings the synopsis and status 2. Failures of the work
 * print one line and fall through to status 1.
 */
#include "cli/Vyrn.h"

#include <new>

#include "cli/CommandContext.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"

namespace vyrn::cli {

int RunVyrn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  if (args.empty()) {
    err << HelpText();
    return kExitUsage;
  }
  CommandLine line;
  try {
    line = ParseCommandLine(args);
  } catch (const UsageError& e) {
    err << "vyrn: " << e.what() << "\n" << UsageSynopsis() << "Run 'vyrn --help' for every option.\n";
    return kExitUsage;
  }
  try {
    if (line.command == Command::Help) {
      out << HelpText();
      return kExitOk;
    }
    Io io{out, err, errIsTerminal};
    FindCommand(line.command.name)->run(line, io);
    return kExitOk;
  } catch (const FileError& e) {
    // This handler and the next stand before std::exception, which would otherwise take bad_alloc
    // too.
    err << "vyrn: " << e.Path() << ": " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    err << "vyrn: Out of memory\n";
  } catch (const std::exception& e) {
    err << "vyrn: " << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace vyrn::cli
