#pragma once
// Error contract for the whole core: every failure throws vyrn::Error carrying the exact
// message the user sees. Front ends catch it at the handler boundary (the window shows it in the
// standard error box; the batch tool prints it and exits 1). Nothing else is thrown on purpose;
// std::bad_alloc can only escape where a size check was forgotten, which is a bug.
#include <stdexcept>
#include <string>

namespace vyrn {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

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
