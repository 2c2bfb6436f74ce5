#include "cli/Vyrn.h"

#include <unistd.h>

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
    // A picture's bytes on a terminal would only garble it.
    if ((line.output == kStandardOutput || line.gif == kStandardOutput) && ::isatty(STDOUT_FILENO) == 1)
      throw UsageError("standard output is a terminal: send the picture to a file or a pipe");
    if (line.command == Command::Help) {
      out << HelpText();
      return kExitOk;
    }
    Io io{out, err, errIsTerminal};
    FindCommand(line.command.name)->run(line, io);
    return kExitOk;
  } catch (const UsageError& e) {
    err << "vyrn: " << e.what() << "\n" << UsageSynopsis() << "Run 'vyrn --help' for every option.\n";
    return kExitUsage;
  } catch (const FileError& e) {
    err << "vyrn: " << e.Path() << ": " << e.what() << "\n";
    if (!e.Detail().empty()) err << "vyrn: " << e.Path() << ": " << e.Detail() << "\n";
  } catch (const std::bad_alloc&) {
    err << "vyrn: Out of memory\n";
  } catch (const std::exception& e) {
    err << "vyrn: " << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace vyrn::cli
