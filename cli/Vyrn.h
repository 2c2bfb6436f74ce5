#pragma once
// The batch tool as a function: parses the arguments, runs the command and reports on the given
// streams, returning the exit status. main() only forwards to it.
//   0  done
//   1  the work failed: "vyrn: <message>" on `err`, or "vyrn: <file>: <message>" when the failure
//      is that of one photo or output file, and no output file is left behind
//   2  bad arguments: "vyrn: <reason>" and the usage synopsis on `err`
// The progress bar goes to `err` when `errIsTerminal` (or with --progress), never with --quiet.
#include <ostream>
#include <string>
#include <vector>

namespace vyrn::cli {

inline constexpr int kExitOk = 0, kExitFailure = 1, kExitUsage = 2;

// `args` without the program name.
int RunVyrn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool errIsTerminal = false);

}  // namespace vyrn::cli
