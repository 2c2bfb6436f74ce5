#pragma once
// What the commands of `vyrn` share when they run: the progress bar on stderr and the failures
// tied to one file.
#include <ostream>
#include <stdexcept>
#include <string>

#include "common/Error.h"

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

// A failure tied to one file: reported as "vyrn: PATH: message", the message as the core gave it.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& path, const std::string& message) : std::runtime_error(message), path_(path) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs `step`, which reads or writes `path`; its failure names that file.
template <typename Step>
auto OnFile(const std::string& path, Step&& step) {
  try {
    return step();
  } catch (const Error& e) {
    throw FileError(path, e.what());
  }
}

}  // namespace vyrn::cli
