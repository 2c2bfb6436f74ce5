#pragma once
// Reading pictures from files. Two entry points with different rules:
//  - LoadPhotoFile, for computation: the extension decides JPEG or BMP by an exact,
//    letter-case-sensitive test (".jpg", ".JPG", ".jpeg", ".JPEG" are JPEG; everything else,
//    ".Jpg" and no extension included, is read as BMP).
//  - LoadViewPictureFile, for display: the extension, lower-cased, is looked up in the registry
//    of picture kinds (bmp, jpg, jpeg, gif).
// Failures throw vyrn::Error with the user-facing message; the target is left exactly as it was.
// The decoders themselves, working on bytes in memory, are in photos/Decoders.h.
#include <cstdint>
#include <string>
#include <vector>

#include "common/Picture.h"

namespace vyrn {

class PictureRowSink;  // photos/Decoders.h

// The part of the last path component from its last "." to the end, dot included; empty when
// that component has no dot.
std::string FileExtension(const std::string& path);

void LoadPhotoFile(const std::string& path, Picture& target);

// The picture LoadPhotoFile would load, handed to `sink` row by row (the band it asks for), with
// the same errors for the same file. A JPEG photo is never held whole (its rows are decoded one
// at a time), nor is an uncompressed BMP photo (its rows go from the file's bytes to the sink).
// `fileBytes` holds the file during the call: the same vector passed for photo after photo lends
// them its memory.
void VisitPhotoFileRows(const std::string& path, PictureRowSink& sink, std::vector<std::uint8_t>& fileBytes);

// The decoding half of showing a file in the photo view: a new picture, or an Error.
Picture LoadViewPictureFile(const std::string& path);

// The whole file. "Cannot open file "<path>". <reason>" with the system's reason when it cannot
// be opened or read (a folder reads as "Is a directory"), or when it is larger than any picture
// the system could hold ("File too large").
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
// The same into `bytes`, keeping its memory where the file fits; on failure `bytes` holds
// anything.
void ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// The rectangle (left, top, width, height) of the JPEG file's picture, identical to decoding the
// whole file and cutting the rectangle out, but decoding only the columns near it and stopping
// after its last row.
Picture DecodeJpegRegion(const std::string& path, std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height);

}  // namespace vyrn
