#pragma once
// Pictures as PNG files: 8 bits per channel, colour, no alpha, no interlacing. PNG keeps every
// byte, so a picture written here and read back is the same picture. Every file carries the text
// chunk "Software: vyrn", by which a later run tells its own files from the user's.
//
// Failures throw vyrn::Error with the user-facing message: "Cannot create file "<path>". <reason>"
// for a file that cannot be written (as for BMP files), "Cannot save "<path>" as PNG. <reason>"
// for a picture that cannot be encoded (one without pixels, or libpng's own refusal).
#include <string>

#include "common/Picture.h"

namespace vyrn {

class AtomicFile;

// `name` names the file in messages.
std::string EncodePng(const Picture& picture, const std::string& name);

// The encoding into a file that the caller commits.
void WritePng(const Picture& picture, AtomicFile& file);

// Whether the file at `path` is a PNG file that carries the mark above (false for any other file,
// or one that cannot be read).
bool CarriesOwnMark(const std::string& path);

// Written beside the target and renamed into place: a failed write never leaves a damaged file
// under the target's name nor destroys an earlier one.
void SavePngFile(const Picture& picture, const std::string& path);

}  // namespace vyrn
