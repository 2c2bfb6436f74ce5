#pragma once
// Error contract for the whole core: every failure throws vyrn::Error carrying the exact
// message the user sees. Front ends catch it at the handler boundary (the window shows it in the
// standard error box; the batch tool prints it and exits 1). Nothing else is thrown on purpose;
// std::bad_alloc can only escape where a size check was forgotten, which is a bug.
#include <stdexcept>
#include <string>
#include <utility>

namespace vyrn {

class Error : public std::runtime_error {
 public:
  // `detail`: what a library said beyond the message (libjpeg's text for "JPEG error #42"), or
  // what is wrong when the message does not say; told beside the message, never in its place.
  explicit Error(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

// A failure tied to one file. The message stays the one the operation gave (the window's box shows
// it as ever); the file and the detail are told beside it: the window names them below the
// message, the batch tool as "vyrn: FILE: message (detail)".
class FileError : public Error {
 public:
  FileError(std::string path, const std::string& message, std::string detail = {})
      : Error(message, std::move(detail)), path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs `step`, which reads or writes `path`; its failure names that file. A failure that already
// names a file keeps it.
template <typename Step>
auto OnFile(const std::string& path, Step&& step) {
  try {
    return step();
  } catch (const FileError&) {
    throw;
  } catch (const Error& e) {
    throw FileError(path, e.what(), e.Detail());
  }
}

// The fixed message texts of the system, in one place.
namespace msg {
inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidOperation = "Invalid floating point operation";
inline constexpr const char* kBitmapNotValid = "Bitmap image is not valid";
inline constexpr const char* kPhotoCountNot3 = "Photo count is not 3 !";

std::string NotValidInteger(const std::string& text);  // '%s' is not a valid integer value
std::string NotValidFloat(const std::string& text);    // '%s' is not a valid floating point value
std::string ListIndexOutOfBounds(long long index);     // List index out of bounds (%d)
std::string CannotOpenFile(const std::string& path, const std::string& reason);
std::string JpegError(int code);                       // JPEG error #%d
std::string UnknownExtension(const std::string& ext);  // Unknown picture file extension (.%s)
}  // namespace msg

}  // namespace vyrn
