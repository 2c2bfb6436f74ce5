#include "photos/PictureLoading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"
#include "photos/Decoders.h"
#include "photos/Orientation.h"
#include "photos/PhotoViews.h"

namespace vyrn {

namespace {

// Largest file read: room for the largest picture at 32 bits per pixel, with headers.
constexpr std::int64_t kMaxFileBytes = std::int64_t{2} << 30;

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

bool IsPhotoJpegExtension(const std::string& ext) {
  return ext == ".jpg" || ext == ".JPG" || ext == ".jpeg" || ext == ".JPEG";
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

enum class PhotoKind { kBmp, kJpeg, kPng, kHeif, kGif };

// A JPEG stream's start of image marker.
bool BeginsJpegStream(const FileBytes& bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

bool BeginsGif(const FileBytes& bytes) {
  return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

// How a photo file is read for computation: by its content where the data says what it is (the
// PNG signature, a HEIF file type box), then by the exact extension test for the four JPEG
// spellings; what is left goes to the BMP reader, unless it begins with a JPEG stream's start of
// image (".jfif", ".jpe", ".Jpg", a ".mpo" multi-picture file, no extension) or a GIF signature,
// which no BMP file does.
PhotoKind PhotoKindOf(const std::string& path, const FileBytes& bytes) {
  if (LooksLikePng(bytes.data(), bytes.size())) return PhotoKind::kPng;
  if (LooksLikeHeif(bytes.data(), bytes.size())) return PhotoKind::kHeif;
  if (IsPhotoJpegExtension(FileExtension(path)) || BeginsJpegStream(bytes)) return PhotoKind::kJpeg;
  if (BeginsGif(bytes)) return PhotoKind::kGif;
  return PhotoKind::kBmp;
}

// A name that addresses a view inside a file (PhotoViews.h) and not a file of its own.
std::optional<PhotoViewName> ViewNamed(const std::string& path) {
  auto view = ParsePhotoViewName(path);
  if (!view) return std::nullopt;
  // No such file; or no file can have that name, the suffix making it longer than a name may be.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENAMETOOLONG)) return std::nullopt;
  return view;
}

// Where the multi-picture view's JPEG stream lies in `bytes`, the file's content; `jpeg` tells
// whether the file is read as a JPEG stream at all.
PictureRange MultiPictureView(const PhotoViewName& view, const FileBytes& bytes, bool jpeg) {
  const std::vector<PictureRange> views =
      jpeg ? MultiPictureViews(bytes.data(), bytes.size()) : std::vector<PictureRange>{{0, bytes.size()}};
  const std::size_t n = views.size();
  if (static_cast<std::int64_t>(n) != view.Count)
    throw Error("\"" + view.File + "\" holds " +
                (n == 1 ? std::string("one picture") : std::to_string(n) + " views") + ", not " +
                std::to_string(view.Count) + " views");
  return views[static_cast<std::size_t>(view.Index)];
}

// Hands the rows of one cell of a quilt to `inner`, as if the cell were the whole picture.
class QuiltCellSink : public PictureRowSink {
 public:
  QuiltCellSink(const PhotoViewName& view, PictureRowSink& inner) : view_(view), inner_(inner) {}

  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    try {
      cell_ = QuiltCellOf(w, h, *view_.Quilt, view_.Index, view_.File);
    } catch (const Error& e) {
      refusal_ = e.what();
      return {};
    }
    const Band band = ClipBand(inner_.Size(cell_.Width, cell_.Height), cell_.Width, cell_.Height);
    return {cell_.Left + band.left, cell_.Top + band.top, band.width, band.height};
  }
  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    inner_.Row(y - cell_.Top, pixels);
  }
  std::int32_t NextRow(std::int32_t y) noexcept override {
    const std::int64_t next = std::int64_t{inner_.NextRow(y - cell_.Top)} + cell_.Top;
    return static_cast<std::int32_t>(std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
  }

  // After a decode without errors: the quilt's own refusal, if its size did not fit the grid.
  void Finish() const {
    if (!refusal_.empty()) throw Error(refusal_);
  }

 private:
  const PhotoViewName& view_;
  PictureRowSink& inner_;
  QuiltCell cell_;
  std::string refusal_;
};

// A whole decoded picture handed to the sink as if it were decoded row by row.
void HandOverRows(const Picture& picture, PictureRowSink& sink) {
  const PictureRowSink::Band band =
      ClipBand(sink.Size(picture.Width(), picture.Height()), picture.Width(), picture.Height());
  if (band.width == 0) return;
  for (std::int32_t y = band.top; y < band.top + band.height; ++y)
    sink.Row(y, picture.Row(y) + std::size_t(band.left) * 3);
}

// A JPEG stream as it stands upright (Orientation.h), unless the process keeps stored orientations.
int UprightTurn(const std::uint8_t* data, std::size_t size) {
  return AutoOrient() ? JpegOrientation(data, size) : 1;
}

Picture DecodeJpegUpright(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes = kMaxPictureBytes) {
  const int orientation = UprightTurn(data, size);
  Picture stored = DecodeJpeg(data, size, maxBytes);
  return orientation == 1 ? stored : TurnUpright(stored, orientation);
}

// A turned photo is turned whole, then handed over; one that stands as stored streams its rows.
void DecodeJpegRowsUpright(const std::uint8_t* data, std::size_t size, PictureRowSink& sink) {
  const int orientation = UprightTurn(data, size);
  if (orientation == 1) return DecodeJpegRows(data, size, sink);
  HandOverRows(TurnUpright(DecodeJpeg(data, size), orientation), sink);
}

Picture DecodePhoto(PhotoKind kind, const FileBytes& bytes) {
  switch (kind) {
    case PhotoKind::kJpeg:
      return DecodeJpegUpright(bytes.data(), bytes.size());
    case PhotoKind::kPng:
      return DecodePng(bytes.data(), bytes.size());
    case PhotoKind::kHeif:
      return DecodeHeif(bytes.data(), bytes.size());
    case PhotoKind::kGif:
      return DecodeGif(bytes.data(), bytes.size());
    case PhotoKind::kBmp:
      break;
  }
  return DecodeBmp(bytes.data(), bytes.size());
}

// The first `count` bytes of the file (fewer when it is shorter); empty when it cannot be read.
// 64 tell its kind by content.
FileBytes FileStart(const std::string& path, std::size_t count = 64) {
  FileBytes bytes(count);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const FileCloser closer{fd};
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

std::string FileExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

FileBytes ReadWholeFile(const std::string& path) {
  FileBytes bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

void ReadWholeFile(const std::string& path, FileBytes& bytes) {
  const auto fail = [&path](int err) { return Error(msg::CannotOpenFile(path, std::strerror(err))); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  const FileCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fail(errno);
  if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes) throw fail(EFBIG);

  // Read to the end rather than trusting the size: the file may change, or not be a regular one.
  // The size is only a first guess; a small probe past it tells the end of the file.
  // Emptied first, so that growing the buffer copies nothing of the file read before.
  bytes.clear();
  bytes.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0);
  std::size_t used = 0;
  for (;;) {
    std::uint8_t probe[65536];
    const bool intoProbe = used == bytes.size();
    std::uint8_t* to = intoProbe ? probe : bytes.data() + used;
    const ssize_t got = ::read(fd, to, intoProbe ? sizeof probe : bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fail(errno);
    }
    if (got == 0) break;
    if (intoProbe) {
      if (static_cast<std::int64_t>(used + static_cast<std::size_t>(got)) > kMaxFileBytes) throw fail(EFBIG);
      bytes.insert(bytes.end(), probe, probe + got);
    }
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
}

namespace {

Picture LoadPhotoView(const PhotoViewName& view) {
  if (view.Quilt) {
    Picture quilt;
    LoadPhotoFile(view.File, quilt);
    return QuiltView(quilt, *view.Quilt, view.Index, view.File);
  }
  const FileBytes bytes = ReadWholeFile(view.File);
  const PictureRange range = MultiPictureView(view, bytes, PhotoKindOf(view.File, bytes) == PhotoKind::kJpeg);
  return DecodeJpegUpright(bytes.data() + range.Offset, range.Size);
}

void VisitPhotoViewRows(const PhotoViewName& view, PictureRowSink& sink, FileBytes& fileBytes) {
  if (view.Quilt) {
    QuiltCellSink cell(view, sink);
    VisitPhotoFileRows(view.File, cell, fileBytes);
    cell.Finish();
    return;
  }
  ReadWholeFile(view.File, fileBytes);
  const PictureRange range =
      MultiPictureView(view, fileBytes, PhotoKindOf(view.File, fileBytes) == PhotoKind::kJpeg);
  DecodeJpegRowsUpright(fileBytes.data() + range.Offset, range.Size, sink);
}

using ViewDecoder = Picture (*)(const std::uint8_t*, std::size_t, std::int64_t);

// The reader a file is shown with, from its first bytes and the one its extension names in the
// registry (none when it is not there): a PNG or HEIF file by its content whatever its name, a
// JPEG or GIF stream so where the registry names the BMP reader or none, as for a photo.
ViewDecoder ViewDecoderByContent(const FileBytes& bytes, ViewDecoder registered) {
  if (LooksLikePng(bytes.data(), bytes.size())) return DecodePng;
  if (LooksLikeHeif(bytes.data(), bytes.size())) return DecodeHeif;
  if (registered && registered != DecodeBmp) return registered;
  if (BeginsJpegStream(bytes)) return DecodeJpeg;
  if (BeginsGif(bytes)) return DecodeGif;
  return registered;
}

Picture LoadViewPictureOfView(const PhotoViewName& view) {
  if (view.Quilt) return QuiltView(LoadViewPictureFile(view.File), *view.Quilt, view.Index, view.File);
  const FileBytes bytes = ReadWholeFile(view.File);
  const PictureRange range = MultiPictureView(view, bytes, BeginsJpegStream(bytes));
  return DecodeJpegUpright(bytes.data() + range.Offset, range.Size);
}

}  // namespace

LoadWarningReport& WarningReport() {
  static LoadWarningReport report;
  return report;
}

void SetLoadWarningReport(LoadWarningReport report) { WarningReport() = std::move(report); }

namespace {

// Hands the warnings of the decodes of `path` to the report, once the load has succeeded.
class WarningsOf {
 public:
  explicit WarningsOf(const std::string& path) : path_(path) { TakeDecodeWarnings(); }
  ~WarningsOf() {
    const std::vector<std::string> warnings = TakeDecodeWarnings();
    if (std::uncaught_exceptions() > unwinding_ || !WarningReport()) return;
    for (const std::string& w : warnings) WarningReport()(path_, w);
  }
  WarningsOf(const WarningsOf&) = delete;
  WarningsOf& operator=(const WarningsOf&) = delete;

 private:
  const std::string& path_;
  const int unwinding_ = std::uncaught_exceptions();
};

}  // namespace

void LoadPhotoFile(const std::string& path, Picture& target) {
  const WarningsOf warnings(path);
  if (const auto view = ViewNamed(path)) {
    Picture decoded = LoadPhotoView(*view);
    target = std::move(decoded);
    return;
  }
  const FileBytes bytes = ReadWholeFile(path);
  Picture decoded = DecodePhoto(PhotoKindOf(path, bytes), bytes);
  target = std::move(decoded);
}

void VisitPhotoFileRows(const std::string& path, PictureRowSink& sink, FileBytes& fileBytes) {
  const WarningsOf warnings(path);
  if (const auto view = ViewNamed(path)) return VisitPhotoViewRows(*view, sink, fileBytes);
  ReadWholeFile(path, fileBytes);
  const FileBytes& bytes = fileBytes;
  switch (PhotoKindOf(path, bytes)) {
    case PhotoKind::kJpeg:
      DecodeJpegRowsUpright(bytes.data(), bytes.size(), sink);
      return;
    case PhotoKind::kPng:
      DecodePngRows(bytes.data(), bytes.size(), sink);
      return;
    case PhotoKind::kHeif:  // libheif decodes whole pictures only
      HandOverRows(DecodeHeif(bytes.data(), bytes.size()), sink);
      return;
    case PhotoKind::kGif:
      HandOverRows(DecodeGif(bytes.data(), bytes.size()), sink);
      return;
    case PhotoKind::kBmp:
      break;
  }
  DecodeBmpRows(bytes.data(), bytes.size(), sink);
}

Picture LoadViewPictureFile(const std::string& path) {
  if (const auto view = ViewNamed(path)) return LoadViewPictureOfView(*view);
  const std::string ext = FileExtension(path);
  const std::string written = ext.empty() ? ext : ext.substr(1);
  const std::string kind = LowerAscii(written);
  ViewDecoder decode = nullptr;
  if (kind == "bmp")
    decode = DecodeBmp;
  else if (kind == "jpg" || kind == "jpeg" || kind == "mpo")
    decode = DecodeJpegUpright;
  else if (kind == "gif")
    decode = DecodeGif;
  // A kind whose content says what it is needs no known extension; anything else is refused by
  // its extension, as before, whether or not the file can be read.
  if (!decode && !ViewDecoderByContent(FileStart(path), nullptr)) throw Error(msg::UnknownExtension(written));
  const FileBytes bytes = ReadWholeFile(path);
  decode = ViewDecoderByContent(bytes, decode);
  if (!decode) throw Error(msg::UnknownExtension(written));
  return decode(bytes.data(), bytes.size(), kMaxPictureBytes);
}

std::vector<std::string> PhotoViewNames(const std::string& path, const std::optional<QuiltGrid>& quilt) {
  // The name of one view is that view, even where its file's name carries a quilt tag.
  if (ViewNamed(path)) return {path};
  if (const auto grid = quilt ? quilt : QuiltTag(path)) {
    const std::int32_t count = grid->Columns * grid->Rows;
    if (count < 2) return {path};
    std::vector<std::string> names;
    for (std::int32_t k = 0; k < count; ++k) names.push_back(QuiltViewName(path, k, *grid));
    return names;
  }
  // Only a file read as JPEG can hold a multi-picture index, among the segments before its first
  // scan, which take at most a few times 64 KiB: the start of the file tells whether to read it
  // all. Its first bytes tell whether it is read as JPEG, so other photos cost a few bytes.
  if (PhotoKindOf(path, FileStart(path)) != PhotoKind::kJpeg) return {path};
  const FileBytes start = FileStart(path, std::size_t{1} << 20);
  if (PhotoKindOf(path, start) != PhotoKind::kJpeg || !HasMultiPictureIndex(start.data(), start.size()))
    return {path};
  FileBytes bytes;
  try {
    ReadWholeFile(path, bytes);
  } catch (const Error&) {
    return {path};  // the load reports it
  }
  const auto count = static_cast<std::int32_t>(MultiPictureViews(bytes.data(), bytes.size()).size());
  if (count < 2) return {path};
  std::vector<std::string> names;
  for (std::int32_t k = 0; k < count; ++k) names.push_back(MultiPictureViewName(path, k, count));
  return names;
}

Picture DecodeJpegRegion(const std::string& path, std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height) {
  const FileBytes bytes = ReadWholeFile(path);
  const int orientation = UprightTurn(bytes.data(), bytes.size());
  if (orientation == 1) return DecodeJpegRegion(bytes.data(), bytes.size(), left, top, width, height);
  const Picture upright = TurnUpright(DecodeJpeg(bytes.data(), bytes.size()), orientation);
  if (left < 0 || top < 0 || width < 0 || height < 0 || std::int64_t{left} + width > upright.Width() ||
      std::int64_t{top} + height > upright.Height())
    throw Error("The region " + std::to_string(width) + " x " + std::to_string(height) + " at (" +
                std::to_string(left) + ", " + std::to_string(top) + ") does not lie inside the JPEG image of " +
                std::to_string(upright.Width()) + " x " + std::to_string(upright.Height()) + " pixels");
  Picture region(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(region.Row(y), upright.Row(top + y) + std::size_t(left) * 3, region.RowBytes());
  return region;
}

PictureRowSink::Band ClipBand(const PictureRowSink::Band& band, std::int32_t w, std::int32_t h) {
  const std::int64_t x0 = std::clamp<std::int64_t>(band.left, 0, w);
  const std::int64_t y0 = std::clamp<std::int64_t>(band.top, 0, h);
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{band.left} + std::max(band.width, 0), x0, w);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{band.top} + std::max(band.height, 0), y0, h);
  if (x1 == x0 || y1 == y0) return {};
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
          static_cast<std::int32_t>(y1 - y0)};
}

void CheckDecodedSize(std::int64_t w, std::int64_t h, std::int64_t maxBytes, const char* what) {
  CheckPictureSize(w, h, what);
  if (w * h * 3 > maxBytes)
    throw Error(std::string(what) + " size " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels is too large (at most " + std::to_string(maxBytes) + " bytes of pixels)");
}

}  // namespace vyrn
