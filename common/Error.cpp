/*
 * Builds the error texts that carry a value, by plain concatenation: each string argument goes in
 * verbatim, unescaped and at any length.
 */
#include "common/Error.h"

namespace vyrn::msg {

std::string NotValidInteger(const std::string& text) { return "'" + text + "' is not a valid integer value"; }
std::string NotValidFloat(const std::string& text) {
  return "'" + text + "' is not a valid floating point value";
}
std::string ListIndexOutOfBounds(long long index) {
  return "List index out of bounds (" + std::to_string(index) + ")";
}
std::string CannotOpenFile(const std::string& path, const std::string& reason) {
  return "Cannot open file \"" + path + "\". " + reason;
}
std::string JpegError(int code) { return "JPEG error #" + std::to_string(code); }
// The dot is added here, so pass ext without one: "xyz" ends the text with "(.xyz)", an empty ext
// with "(.)".
std::string UnknownExtension(const std::string& ext) {
  return "Unknown picture file extension (." + ext + ")";
}

}  // namespace vyrn::msg
