#include "cli/Vyrn.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "cli/CommandContext.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "common/Error.h"
#include "photos/PictureLoading.h"

namespace vyrn::cli {
namespace {

// The warnings of the photos read (damage a reader stepped over), each once, told when the work
// has ended so that they do not cut through the progress bar.
class PhotoWarnings {
 public:
  explicit PhotoWarnings(std::ostream& err) : err_(err) {
    SetLoadWarningReport([this](const std::string& path, const std::string& warning) {
      const std::lock_guard<std::mutex> hold(lock_);
      const std::string line = "vyrn: " + path + ": warning: " + warning + "\n";
      if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) lines_.push_back(line);
    });
  }
  ~PhotoWarnings() {
    SetLoadWarningReport(nullptr);
    for (const std::string& line : lines_) err_ << line;
  }
  PhotoWarnings(const PhotoWarnings&) = delete;
  PhotoWarnings& operator=(const PhotoWarnings&) = delete;

 private:
  std::ostream& err_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace

int RunVyrn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  if (args.empty()) {
    err << ShortUsage();
    return kExitUsage;
  }
  CommandLine line;
  try {
    line = ParseCommandLine(args);
    // A picture's bytes on a terminal would only garble it.
    if ((line.output == kStandardOutput || line.gif == kStandardOutput) && ::isatty(STDOUT_FILENO) == 1)
      throw UsageError("standard output is a terminal: send the picture to a file or a pipe");
    if (line.command == Command::Help || line.command == Command::Version) {
      out << (line.command == Command::Help ? HelpText() : VersionText()) << std::flush;
      // A text that did not arrive (a full disk, a closed pipe) is a failure, as in any tool.
      if (!out) throw Error(std::string("write error on standard output: ") + std::strerror(errno ? errno : EIO));
      return kExitOk;
    }
    Io io{out, err, errIsTerminal};
    const PhotoWarnings warnings(err);
    FindCommand(line.command.name)->run(line, io);
    return kExitOk;
  } catch (const UsageError& e) {
    err << "vyrn: " << e.what() << "\n" << UsageSynopsis() << "Run 'vyrn --help' for every option.\n";
    return kExitUsage;
  } catch (const FileError& e) {
    err << "vyrn: " << e.Path() << ": " << e.what() << (e.Detail().empty() ? "" : " (" + e.Detail() + ")") << "\n";
  } catch (const std::bad_alloc&) {
    err << "vyrn: Out of memory\n";
  } catch (const std::exception& e) {
    err << "vyrn: " << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace vyrn::cli
