#pragma once
// Reading pictures from files. Two entry points with different rules:
//  - LoadPhotoFile, for computation: a file whose content begins with the PNG signature is PNG,
//    one that begins with a file type box of a HEIF brand is HEIF, whatever its name; otherwise
//    an exact, letter-case-sensitive test of the extension (".jpg", ".JPG", ".jpeg", ".JPEG")
//    picks JPEG. Everything else is read as BMP, unless it begins with a JPEG stream's start of
//    image marker (read as JPEG: ".jfif", ".jpe", ".Jpg", ".mpo", no extension) or with a GIF
//    signature (the first frame, as the photo view shows it), which no BMP file does.
//  - LoadViewPictureFile, for display: PNG and HEIF files by their content as above; otherwise the
//    extension, lower-cased, is looked up in the registry of picture kinds (bmp, jpg, jpeg, gif,
//    and mpo, read as JPEG); a JPEG or GIF stream whose extension the registry does not know, or
//    gives to the BMP reader, is read by its content too.
// A name of the forms in
// photos/PhotoViews.h addresses one view of a multi-picture file or a quilt, when no file of that
// exact name exists; the file itself is read by the rules above.
// A JPEG photo, and each view of a multi-picture file, stands upright by its EXIF orientation
// unless SetAutoOrient(false) keeps stored orientations (Orientation.h); a turned one is decoded
// whole before its rows are handed over.
// Failures throw vyrn::Error with the user-facing message; the target is left exactly as it was.
// The decoders themselves, working on bytes in memory, are in photos/Decoders.h.
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "common/Picture.h"
#include "photos/PhotoViews.h"

namespace vyrn {

class PictureRowSink;  // photos/Decoders.h

// A file's bytes in memory. The read fills the buffer at once, so it is not cleared first, and a
// large file gets the large pages a picture does.
using FileBytes = std::vector<std::uint8_t, UnsetByteAllocator<std::uint8_t>>;

// The part of the last path component from its last "." to the end, dot included; empty when
// that component has no dot.
std::string FileExtension(const std::string& path);

void LoadPhotoFile(const std::string& path, Picture& target);

// Where the warnings of LoadPhotoFile and VisitPhotoFileRows go: damage a reader stepped over,
// the picture delivered all the same. One for the process, called from the loading thread; none
// (the default) drops them, as the window does.
using LoadWarningReport = std::function<void(const std::string& path, const std::string& warning)>;
void SetLoadWarningReport(LoadWarningReport report);

// The picture LoadPhotoFile would load, handed to `sink` row by row (the band it asks for), with
// the same errors for the same file. A JPEG or PNG photo is never held whole (its rows are
// decoded one at a time; an interlaced PNG holds the band), nor is an uncompressed BMP photo (its
// rows go from the file's bytes to the sink); an RLE BMP photo is decoded whole and then handed
// over, and so is a HEIF photo (libheif decodes whole images). `fileBytes` holds the file during
// the call: the same vector passed for photo after photo lends them its memory.
void VisitPhotoFileRows(const std::string& path, PictureRowSink& sink, FileBytes& fileBytes);

// The names of the views that the photo file holds (PhotoViews.h), in view order: the cells of a
// quilt when `quilt` gives a grid or the file's name carries a quilt tag, otherwise the view images
// of a file read as JPEG whose multi-picture index holds two or more. Any other file, or one that
// cannot be read, is one view: its own path; so is the name of one view. Never fails.
std::vector<std::string> PhotoViewNames(const std::string& path, const std::optional<QuiltGrid>& quilt = {});

// The decoding half of showing a file in the photo view: a new picture, or an Error.
Picture LoadViewPictureFile(const std::string& path);

// The whole file. "Cannot open file "<path>". <reason>" with the system's reason when it cannot
// be opened or read (a folder reads as "Is a directory"), or when it is larger than any picture
// the system could hold ("File too large").
FileBytes ReadWholeFile(const std::string& path);
// The same into `bytes`, keeping its memory where the file fits; on failure `bytes` holds
// anything.
void ReadWholeFile(const std::string& path, FileBytes& bytes);

// The rectangle (left, top, width, height) of the JPEG file's picture, identical to decoding the
// whole file and cutting the rectangle out, but decoding only the columns near it and stopping
// after its last row.
Picture DecodeJpegRegion(const std::string& path, std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height);

}  // namespace vyrn
