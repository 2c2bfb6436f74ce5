#include "photos/PictureLoading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"
#include "photos/Decoders.h"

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

}  // namespace

std::string FileExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

void ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const auto fail = [&path](int err) { return Error(msg::CannotOpenFile(path, std::strerror(err))); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  const FileCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fail(errno);
  if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes) throw fail(EFBIG);

  // Read to the end rather than trusting the size: the file may change, or not be a regular one.
  // The size is only a first guess; a small probe past it tells the end of the file.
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

void LoadPhotoFile(const std::string& path, Picture& target) {
  const bool jpeg = IsPhotoJpegExtension(FileExtension(path));
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  Picture decoded = jpeg ? DecodeJpeg(bytes.data(), bytes.size()) : DecodeBmp(bytes.data(), bytes.size());
  target = std::move(decoded);
}

void VisitPhotoFileRows(const std::string& path, PictureRowSink& sink, std::vector<std::uint8_t>& fileBytes) {
  const bool jpeg = IsPhotoJpegExtension(FileExtension(path));
  ReadWholeFile(path, fileBytes);
  const std::vector<std::uint8_t>& bytes = fileBytes;
  if (jpeg) {
    DecodeJpegRows(bytes.data(), bytes.size(), sink);
    return;
  }
  DecodeBmpRows(bytes.data(), bytes.size(), sink);
}

Picture LoadViewPictureFile(const std::string& path) {
  const std::string ext = FileExtension(path);
  const std::string written = ext.empty() ? ext : ext.substr(1);
  const std::string kind = LowerAscii(written);
  Picture (*decode)(const std::uint8_t*, std::size_t, std::int64_t) = nullptr;
  if (kind == "bmp")
    decode = DecodeBmp;
  else if (kind == "jpg" || kind == "jpeg")
    decode = DecodeJpeg;
  else if (kind == "gif")
    decode = DecodeGif;
  else
    throw Error(msg::UnknownExtension(written));
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  return decode(bytes.data(), bytes.size(), kMaxPictureBytes);
}

Picture DecodeJpegRegion(const std::string& path, std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  return DecodeJpegRegion(bytes.data(), bytes.size(), left, top, width, height);
}

void CheckDecodedSize(std::int64_t w, std::int64_t h, std::int64_t maxBytes, const char* what) {
  CheckPictureSize(w, h, what);
  if (w * h * 3 > maxBytes)
    throw Error(std::string(what) + " size " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels is too large (at most " + std::to_string(maxBytes) + " bytes of pixels)");
}

}  // namespace vyrn
