#pragma once
// What the commands of `vyrn` share when they run: the progress bar on stderr and the failures
// tied to one file.
#include <memory>
#include <ostream>
#include <string>

#include "common/Error.h"
#include "output/AtomicFile.h"

namespace vyrn::cli {

// One line on stderr, redrawn with '\r' whenever the position (0..100) changes.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
  ~ProgressBar() { Close(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Set(int position);
  void Advance(int by) { Set(position_ + by); }
  int Position() const { return position_ < 0 ? 0 : position_; }
  // Ends the line so that what follows starts on a fresh one.
  void Close();

 private:
  static constexpr int kWidth = 40;
  std::ostream& err_;
  bool shown_;
  int position_ = -1;
};

// A failure tied to one file (common/Error.h): reported as "vyrn: PATH: message".
using vyrn::FileError;
using vyrn::OnFile;

// "-" as a file name: standard output.
inline constexpr const char* kStandardOutput = "-";

// The file named `name` on the command line, "-" being standard output. Throws vyrn::Error.
std::unique_ptr<AtomicFile> OpenOutputFile(const std::string& name);
// How messages name that output: "standard output" for "-".
std::string OutputLabel(const std::string& name);

}  // namespace vyrn::cli
