#include "output/PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

#include "common/Error.h"
#include "output/AtomicFile.h"

namespace vyrn {
namespace {

std::string CannotSave(const std::string& name, const std::string& reason) {
  return "Cannot save \"" + name + "\" as PNG. " + reason;
}

// The text chunk that marks a file as written here: keyword "Software", text "vyrn".
constexpr char kMarkKeyword[] = "Software";
constexpr char kMarkText[] = "vyrn";
constexpr std::size_t kSignatureBytes = 8, kIhdrChunkBytes = 4 + 4 + 13 + 4;

void PutU32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xff));
}

std::uint32_t GetU32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

std::string MarkChunk() {
  std::string body = "tEXt";
  body.append(kMarkKeyword, sizeof kMarkKeyword);  // with its terminating zero
  body.append(kMarkText, sizeof kMarkText - 1);
  std::string chunk;
  PutU32(chunk, static_cast<std::uint32_t>(body.size() - 4));
  chunk += body;
  PutU32(chunk, static_cast<std::uint32_t>(
                    ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return chunk;
}

}  // namespace

std::string EncodePng(const Picture& picture, const std::string& name) {
  if (picture.Empty()) throw Error(CannotSave(name, "The picture has no pixels."));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.Width());
  image.height = static_cast<png_uint_32>(picture.Height());
  image.format = PNG_FORMAT_BGR;  // the picture's own byte order
  image.flags = PNG_IMAGE_FLAG_FAST;
  // The bound on the encoded size lets one pass compress straight into the buffer.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string bytes(size, '\0');
  const int ok = png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.Data(),
                                           static_cast<png_int_32>(picture.RowBytes()), nullptr);
  const std::string reason = image.message;
  png_image_free(&image);
  if (!ok) throw Error(CannotSave(name, reason));
  bytes.resize(size);
  // The mark goes right after the header, where a reader of the first bytes finds it.
  bytes.insert(kSignatureBytes + kIhdrChunkBytes, MarkChunk());
  return bytes;
}

bool CarriesOwnMark(const std::string& path) {
  // The mark sits before the pixel data; the chunks up to there are all that is read.
  constexpr std::size_t kMaxHead = 1 << 16;
  std::ifstream in(path, std::ios::binary);
  std::string head(kMaxHead, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.compare(0, kSignatureBytes, "\x89PNG\r\n\x1a\n") != 0) return false;
  const std::string wanted = std::string(kMarkKeyword, sizeof kMarkKeyword) + kMarkText;
  for (std::size_t at = kSignatureBytes; at + 8 <= head.size();) {
    const std::uint32_t length = GetU32(head, at);
    const std::string type = head.substr(at + 4, 4);
    if (type == "IDAT" || length > head.size() - at - 8) return false;
    if (type == "tEXt" && head.compare(at + 8, length, wanted) == 0 && length == wanted.size()) return true;
    at += 12 + std::size_t{length};
  }
  return false;
}

void WritePng(const Picture& picture, AtomicFile& file) {
  const std::string bytes = EncodePng(picture, file.Target());
  file.Write(bytes.data(), bytes.size());
}

void SavePngFile(const Picture& picture, const std::string& path) {
  AtomicFile file(path);
  WritePng(picture, file);
  file.Commit();
}

}  // namespace vyrn
