/*
 * Builds small pictures and BMP files in memory for the picture tests, reads reference images from
 * disk, and measures how far two pictures differ. Pixels are three bytes in blue, green, red
 * order, so both readers reorder the red-first colours of their sources. A BMP goes from picture
 * to padded bottom-up rows to a header block whose size and offset fields are filled in last.
 * Unreadable references and pictures of unequal size throw std::runtime_error, which fails the
 * test at once.
 */
#include "tests/photos/PhotoFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <jpeglib.h>

#include <QImage>
#include <QString>

namespace vyrn {
// The sum is multiplied by 31 before each byte is added, wrapping at 32 bits, so swapped bytes
// change the result too.
void PrintTo(const Picture& pic, std::ostream* os) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < pic.ByteCount(); ++i) sum = sum * 31 + pic.Data()[i];
  *os << pic.Width() << " x " << pic.Height() << " picture, checksum " << sum;
}
}  // namespace vyrn

namespace vyrn::test {

namespace {

// Overwrites bytes in place, low byte first; the string must already reach past at + 1.
void Put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}

}  // namespace

Picture Gradient(std::int32_t w, std::int32_t h) {
  Picture p(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* px = p.Row(y) + 3 * x;
      // Values wrap modulo 256 in larger pictures: x = 25, y = 6 gives 256, stored as 0.
      px[0] = static_cast<std::uint8_t>(10 * x + y);
      px[1] = static_cast<std::uint8_t>(7 * y + 1);
      px[2] = static_cast<std::uint8_t>(255 - 5 * x);
    }
  return p;
}

std::string MakeBmp(const BmpSpec& spec) {
  std::string info(spec.infoSize, '\0');
  Put32(info, 0, spec.infoSize);
  // The 12-byte header stores width and height in 16 bits each, which moves all later fields.
  if (spec.infoSize == 12) {
    Put16(info, 4, static_cast<std::uint32_t>(spec.width));
    Put16(info, 6, static_cast<std::uint32_t>(spec.height));
    Put16(info, 8, spec.planes);
    Put16(info, 10, spec.bits);
  } else {
    Put32(info, 4, static_cast<std::uint32_t>(spec.width));
    Put32(info, 8, static_cast<std::uint32_t>(spec.height));
    Put16(info, 12, spec.planes);
    Put16(info, 14, spec.bits);
    // A shorter header has no room for these fields, and writing them would run past the end of
    // info.
    if (spec.infoSize >= 20) Put32(info, 16, spec.compression);
    if (spec.infoSize >= 36) Put32(info, 32, spec.colorsUsed);
  }
  const std::size_t natural = 14 + info.size() + spec.palette.size();
  const std::size_t offset = spec.pixelOffset < 0 ? natural : static_cast<std::size_t>(spec.pixelOffset);
  std::string file(14, '\0');
  file[0] = 'B';
  file[1] = 'M';
  file += info + spec.palette;
  // An offset beyond the palette leaves a zero-filled gap; a smaller one cuts nothing and only
  // changes the header field.
  if (file.size() < offset) file.resize(offset, '\0');
  file += spec.pixels;
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  Put32(file, 10, static_cast<std::uint32_t>(offset));
  return file;
}

std::string Bmp24(const Picture& pic) {
  BmpSpec spec;
  spec.width = pic.Width();
  spec.height = pic.Height();
  // Rounds up to a multiple of 4: a 3-pixel row of 9 bytes takes 12.
  const std::size_t stride = (pic.RowBytes() + 3) / 4 * 4;
  for (std::int32_t y = pic.Height() - 1; y >= 0; --y) {
    std::string row(reinterpret_cast<const char*>(pic.Row(y)), pic.RowBytes());
    row.resize(stride, '\0');
    spec.pixels += row;
  }
  return MakeBmp(spec);
}


Picture ReadPng(const std::filesystem::path& path, std::vector<bool>* opaque) {
  QImage image(QString::fromStdString(path.string()));
  if (image.isNull()) throw std::runtime_error("cannot read " + path.string());
  // One fixed 32-bit layout lets every scan line be read as QRgb, whatever the PNG stored.
  image = image.convertToFormat(QImage::Format_ARGB32);
  Picture p(image.width(), image.height());
  if (opaque) opaque->assign(static_cast<std::size_t>(image.width()) * image.height(), true);
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      std::uint8_t* px = p.Row(y) + 3 * x;
      px[0] = static_cast<std::uint8_t>(qBlue(line[x]));
      px[1] = static_cast<std::uint8_t>(qGreen(line[x]));
      px[2] = static_cast<std::uint8_t>(qRed(line[x]));
      if (opaque) (*opaque)[static_cast<std::size_t>(y) * image.width() + x] = qAlpha(line[x]) == 255;
    }
  }
  return p;
}

Picture ReadPpm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Skips the single whitespace byte after maxval; left in place, it would shift every sample by
  // one.
  in.get();
  if (!in || magic != "P6" || maxval != 255) throw std::runtime_error("not a binary 8-bit PPM: " + path.string());
  Picture p(w, h);
  std::vector<char> rgb(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
    for (int x = 0; x < w; ++x) {
      p.Row(y)[3 * x] = static_cast<std::uint8_t>(rgb[3 * x + 2]);
      p.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(rgb[3 * x + 1]);
      p.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(rgb[3 * x]);
    }
  }
  // A failed read leaves the stream failed, so one check here catches a shortage in any row.
  if (!in) throw std::runtime_error("short PPM: " + path.string());
  return p;
}

Difference Compare(const Picture& a, const Picture& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) throw std::runtime_error("sizes differ");
  Difference d;
  double sum = 0;
  for (std::size_t i = 0; i < a.ByteCount(); ++i) {
    const int diff = std::abs(int{a.Data()[i]} - int{b.Data()[i]});
    d.max = std::max(d.max, diff);
    sum += diff;
  }
  // Empty pictures give a mean of 0 instead of dividing by zero.
  d.mean = a.ByteCount() ? sum / static_cast<double>(a.ByteCount()) : 0;
  return d;
}

// The pointer borrows the string's storage and is valid only while the string lives unchanged.
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace vyrn::test
