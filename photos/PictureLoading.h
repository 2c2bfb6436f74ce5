#pragma once
// Reading pictures from files. Two entry points with different rules:
//  - LoadPhotoFile, for computation: the extension decides JPEG or BMP by an exact,
//    letter-case-sensitive test (".jpg", ".JPG", ".jpeg", ".JPEG" are JPEG; everything else,
//    ".Jpg" and no extension included, is read as BMP).
//  - LoadViewPictureFile, for display: the extension, lower-cased, is looked up in the registry
//    of picture kinds (bmp, jpg, jpeg, gif).
// Failures throw vyrn::Error with the user-facing message; the target is left exactly as it was.
#include <string>

#include "common/Picture.h"

namespace vyrn {

// The part of the last path component from its last "." to the end, dot included; empty when
// that component has no dot.
std::string FileExtension(const std::string& path);

void LoadPhotoFile(const std::string& path, Picture& target);

// The decoding half of showing a file in the photo view: a new picture, or an Error.
Picture LoadViewPictureFile(const std::string& path);

}  // namespace vyrn
