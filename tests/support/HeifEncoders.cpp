/*
 * Makes HEIF samples in memory with libheif and decodes HEIF bytes back through libheif for
 * comparison. Plain and alpha samples come straight from the encoder. A depth sample is encoded as
 * photo plus thumbnail, and its boxes are then patched. A grid sample is assembled box by box
 * around tiles that were each encoded alone. The encoders return an empty string when libheif has
 * neither an HEVC nor an AV1 encoder, and throw std::runtime_error when a later step fails. The
 * box helpers work on byte positions in one std::string, so each insertion shifts whatever lies
 * behind it.
 */
#include "tests/support/HeifEncoders.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <libheif/heif.h>

namespace vyrn::test {

namespace {

// Owns the libheif objects of one sample and releases them when it goes out of scope, also when
// Encode or Write throws. Open has to return true before Encode is called, because Encode uses the
// encoder that Open chose.
struct HeifMade {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  std::vector<heif_image*> images;
  std::vector<heif_image_handle*> handles;
  ~HeifMade() {
    for (heif_image_handle* h : handles) heif_image_handle_release(h);
    for (heif_image* i : images) heif_image_release(i);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
  }
  // The first encoder this libheif has among HEVC and AV1; false when it has neither.
  bool Open(bool lossless) {
    // HEVC is tried first and the loop stops at the first success, so AV1 serves only where HEVC
    // has no encoder. The encoder pointer still being null afterwards is what tells that both
    // failed.
    for (heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1})
      if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok) break;
    if (!encoder) return false;
    if (lossless) {
      heif_encoder_set_lossless(encoder, 1);
    } else {
      heif_encoder_set_lossy_quality(encoder, 90);
    }
    return true;
  }
  heif_image_handle* Encode(heif_image* image) {
    // The image is taken over before encoding starts, so the destructor releases it even if the
    // encoder fails. Callers must not release it themselves; the returned handle likewise belongs
    // to this object and ends with it.
    images.push_back(image);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code != heif_error_Ok)
      throw std::runtime_error("libheif could not encode the sample");
    handles.push_back(handle);
    return handle;
  }
  std::string Write() {
    std::string out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // The callback has to convert to a plain C function pointer, so it captures nothing and
    // reaches the string through userdata. It appends, so the output is also right if the data
    // arrives in several pieces.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
      static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
      return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    if (heif_context_write(ctx, &writer, &out).code != heif_error_Ok)
      throw std::runtime_error("libheif could not write the sample");
    return out;
  }
};

// Picture rows hold blue, green, red, while libheif wants red first, hence the 2 - c: for x = 1
// and c = 0, byte 5 of the row goes to byte 3 of the plane. Rows of the plane are stride bytes
// apart, which may be more than 3 * width. The caller owns the returned image until it is passed
// to Encode.
heif_image* HeifRgb(const Picture& picture) {
  heif_image* image = nullptr;
  heif_image_create(picture.Width(), picture.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, picture.Width(), picture.Height(), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (std::int32_t y = 0; y < picture.Height(); ++y)
    for (std::int32_t x = 0; x < picture.Width(); ++x)
      for (int c = 0; c < 3; ++c) plane[y * stride + 3 * x + c] = picture.Row(y)[3 * x + 2 - c];
  return image;
}

heif_image* HeifGrey(const HeifDepthImage& depth) {
  heif_image* image = nullptr;
  heif_image_create(depth.width, depth.height, heif_colorspace_monochrome, heif_chroma_monochrome, &image);
  heif_image_add_plane(image, heif_channel_Y, depth.width, depth.height, depth.bitDepth);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_Y, &stride);
  for (int y = 0; y < depth.height; ++y)
    for (int x = 0; x < depth.width; ++x) {
      // The depth values lie row after row without padding, unlike the plane, whose rows are
      // stride bytes apart.
      const std::uint16_t v = depth.values[static_cast<std::size_t>(y) * depth.width + x];
      if (depth.bitDepth <= 8) {
        plane[y * stride + x] = static_cast<std::uint8_t>(v);
      } else {
        // Above 8 bits a sample takes two bytes. The stride counts bytes, so the row start is
        // computed on the byte pointer and only then cast; x counts samples.
        reinterpret_cast<std::uint16_t*>(plane + y * stride)[x] = v;
      }
    }
  return image;
}

// The boxes of an ISO base media file, read and patched in place.
std::uint32_t Get32(const std::string& s, std::size_t at) {
  // Each char goes through uint8_t first, because a signed char of 0x80 or more would otherwise
  // spread its sign over the higher bytes.
  return (std::uint32_t{std::uint8_t(s[at])} << 24) | (std::uint32_t{std::uint8_t(s[at + 1])} << 16) |
         (std::uint32_t{std::uint8_t(s[at + 2])} << 8) | std::uint8_t(s[at + 3]);
}
// Reads a big-endian number of the given width. A width of 0 gives 0, which the walk over the item
// locations relies on for fields that are absent.
std::uint64_t GetN(const std::string& s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | std::uint8_t(s[at + i]);
  return v;
}
// Writes big-endian from the last byte backwards and overwrites in place. Bits that do not fit the
// width are dropped: 0x1234 in one byte leaves 0x34.
void PutN(std::string& s, std::size_t at, int bytes, std::uint64_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) s[at + i] = static_cast<char>(v & 0xFF);
}
void Grow(std::string& s, std::size_t boxAt, std::size_t by) { PutN(s, boxAt, 4, Get32(s, boxAt) + by); }

// The child box of this type inside [from, to); npos when there is none.
std::size_t FindBox(const std::string& s, std::size_t from, std::size_t to, const char* type) {
  // Steps from sibling to sibling by the size field and does not descend into children. The loop
  // condition keeps the 8-byte header inside the range.
  for (std::size_t at = from; at + 8 <= to; at += Get32(s, at)) {
    if (s.compare(at + 4, 4, type) == 0) return at;
    // A size below 8 cannot lead to a next box, and a size of 0 would loop forever. The type is
    // compared first, so such a box can still be found itself.
    if (Get32(s, at) < 8) break;
  }
  return std::string::npos;
}
// Reads the size field at each call, so after Grow it gives the new end.
std::size_t End(const std::string& s, std::size_t box) { return box + Get32(s, box); }

// The aux subtypes of a depth image: its depth representation information as an HEVC SEI message
// (payload type 177) of this representation type and no near, far or disparity values, in a
// NAL unit with its 32-bit size, after the 32-bit size of the whole.
std::string DepthRepresentationSei(int type) {
  // For type 2 the code is "11", preceded by one zero; with the four flags and the stop bit this
  // makes 00000111, a payload of one byte, 0x07. The NAL unit is then 5 bytes long, and the two
  // sizes in front read 9 and 5, since the first also counts the second's four bytes.
  std::string bits = "0000";  // no z_near, z_far, d_min, d_max
  std::string code;           // type as unsigned Exp-Golomb
  for (unsigned v = static_cast<unsigned>(type) + 1; v != 0; v >>= 1) code.insert(code.begin(), char('0' + (v & 1)));
  bits += std::string(code.size() - 1, '0') + code + "1";  // then the stop bit
  while (bits.size() % 8 != 0) bits += '0';
  std::string payload;
  for (std::size_t i = 0; i < bits.size(); i += 8)
    payload += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
  std::string nal = {'\x4E', '\x01', '\xB1', static_cast<char>(payload.size())};  // prefix SEI, payload type, size
  nal += payload;
  std::string out(8, '\0');
  PutN(out, 0, 4, 4 + nal.size());
  PutN(out, 4, 4, nal.size());
  return out + nal;
}

// libheif writes the second image as a thumbnail of the first: the 'thmb' reference becomes
// 'auxl', and the second item gets an 'auxC' property naming HEVC's depth auxiliary type, which
// makes it the first one's depth image. Every box that grows is resized and the item locations
// after the inserted bytes are moved.
std::string ThumbnailToDepth(std::string file, std::optional<int> representation) {
  const std::size_t meta = FindBox(file, 0, file.size(), "meta");
  if (meta == std::string::npos) throw std::runtime_error("no meta box");
  const std::size_t children = meta + 12;  // a full box: version and flags first
  const std::size_t iref = FindBox(file, children, End(file, meta), "iref");
  const std::size_t iprp = FindBox(file, children, End(file, meta), "iprp");
  const std::size_t iloc = FindBox(file, children, End(file, meta), "iloc");
  if (iref == std::string::npos || iprp == std::string::npos || iloc == std::string::npos)
    throw std::runtime_error("missing iref, iprp or iloc");
  const std::size_t thmb = FindBox(file, iref + 12, End(file, iref), "thmb");
  // Version 0 of iref means 16-bit item IDs. The reads below depend on it: the source ID is at
  // offset 8, the count at 10 and the first target at 12.
  if (thmb == std::string::npos || file[iref + 8] != 0) throw std::runtime_error("no thumbnail reference");
  // libheif 1.15 writes the reference from the photo to the thumbnail; 'auxl' goes from the
  // auxiliary image to its photo, whichever way the reference was written.
  const std::size_t pitm = FindBox(file, children, End(file, meta), "pitm");
  if (pitm == std::string::npos || GetN(file, thmb + 10, 2) != 1) throw std::runtime_error("no single thumbnail");
  const std::uint64_t primaryItem = GetN(file, pitm + 12, 2);
  const std::uint64_t from = GetN(file, thmb + 8, 2), to = GetN(file, thmb + 12, 2);
  const std::uint64_t depthItem = from == primaryItem ? to : from;
  // The new type and the IDs have the same lengths as the old ones, so no box size changes and the
  // positions found so far stay valid.
  file.replace(thmb + 4, 4, "auxl");
  PutN(file, thmb + 8, 2, depthItem);
  PutN(file, thmb + 12, 2, primaryItem);

  const std::size_t ipco = FindBox(file, iprp + 8, End(file, iprp), "ipco");
  const std::size_t ipma = FindBox(file, iprp + 8, End(file, iprp), "ipma");
  if (ipco == std::string::npos || ipma == std::string::npos) throw std::runtime_error("no ipco or ipma");
  // An item refers to a property by its place in ipco, so the existing ones are counted: after
  // four of them, the appended auxC is number 5.
  int properties = 0;
  for (std::size_t at = ipco + 8; at < End(file, ipco); at += Get32(file, at)) ++properties;
  const std::string urn = "urn:mpeg:hevc:2015:auxid:2";
  // The 12 zero bytes hold the size, the type, and a version and flags that remain zero. With the
  // 26-character name and its terminator the box is 39 bytes, or 52 with a 13-byte SEI message.
  // The size is filled in last because it depends on the optional part.
  std::string auxC(12, '\0');
  auxC += urn + '\0';
  if (representation) auxC += DepthRepresentationSei(*representation);
  PutN(auxC, 0, 4, auxC.size());
  auxC.replace(4, 4, "auxC");

  // Associations: the new property's index counts from 1; large indices and item IDs change the
  // entry layout, which a small sample never needs.
  const int ipmaVersion = file[ipma + 8];
  // The lowest flag bit selects two-byte property indices instead of one-byte ones. The top bit of
  // an index marks the property as essential; the association added below leaves it clear.
  const bool wideIndex = (file[ipma + 11] & 1) != 0;
  if (ipmaVersion != 0) throw std::runtime_error("ipma version not handled");
  std::size_t at = ipma + 12;
  const std::uint64_t entries = GetN(file, at, 4);
  at += 4;
  std::size_t entryOfDepth = std::string::npos;
  for (std::uint64_t e = 0; e < entries; ++e) {
    const std::uint64_t item = GetN(file, at, 2);
    const int count = std::uint8_t(file[at + 2]);
    if (item == depthItem) entryOfDepth = at;
    // An entry is a 16-bit item ID, a count byte and that many indices, so its length has to be
    // computed to reach the next one.
    at += 3 + count * (wideIndex ? 2 : 1);
  }
  if (entryOfDepth == std::string::npos) throw std::runtime_error("no properties of the depth item");
  const int index = properties + 1;
  const int count = std::uint8_t(file[entryOfDepth + 2]);
  std::string association;
  if (wideIndex) association += char(index >> 8);
  association += char(index & 0xFF);
  const std::size_t added = auxC.size() + association.size();
  // Insert from the back so that earlier positions stay valid.
  const std::size_t associationAt = entryOfDepth + 3 + count * association.size();
  // Whichever box comes later in the file is extended first. Afterwards the later box has moved by
  // what was inserted into the earlier one, which is why the next lines add auxC.size() or
  // association.size() to its position.
  const bool ipcoFirst = ipco < ipma;
  if (ipcoFirst) {
    file.insert(associationAt, association);
    file.insert(End(file, ipco), auxC);
  } else {
    file.insert(End(file, ipco), auxC);
    file.insert(associationAt, association);
  }
  file[entryOfDepth + (ipcoFirst ? auxC.size() : 0) + 2] = static_cast<char>(count + 1);
  Grow(file, ipma + (ipcoFirst ? auxC.size() : 0), association.size());
  Grow(file, ipco + (ipcoFirst ? 0 : association.size()), auxC.size());
  // Both insertions lie inside iprp, which lies inside meta, so the two parents grow by the full
  // amount. They start before the inserted bytes and have not moved themselves.
  Grow(file, iprp, added);
  Grow(file, meta, added);

  // Item data after the meta box moved by `added` bytes.
  if (iloc > iprp) throw std::runtime_error("iloc after iprp not handled");
  const int version = file[iloc + 8];
  // The field widths are packed as half bytes: 0x44 means 4-byte offsets and 4-byte lengths. Index
  // fields and the construction method exist only from version 1 on, and item IDs and the item
  // count widen to 32 bits from version 2.
  const int offsetSize = std::uint8_t(file[iloc + 12]) >> 4, lengthSize = std::uint8_t(file[iloc + 12]) & 15;
  const int baseSize = std::uint8_t(file[iloc + 13]) >> 4;
  const int indexSize = version >= 1 ? std::uint8_t(file[iloc + 13]) & 15 : 0;
  const int idSize = version < 2 ? 2 : 4;
  at = iloc + 14;
  const std::uint64_t items = GetN(file, at, idSize);
  at += idSize;
  // This is the end after growth, so metaEnd - added is the old end. If meta used to end at 400
  // and 40 bytes were added, metaEnd is 440 and an offset of 408 becomes 448, while offsets below
  // 400 stay.
  const std::size_t metaEnd = End(file, meta);
  for (std::uint64_t i = 0; i < items; ++i) {
    at += idSize;
    const std::uint64_t method = version >= 1 ? GetN(file, at, 2) & 15 : 0;
    at += version >= 1 ? 2 : 0;
    at += 2;  // data reference index
    const std::uint64_t base = GetN(file, at, baseSize);
    const std::size_t baseAt = at;
    at += baseSize;
    const std::uint64_t extents = GetN(file, at, 2);
    at += 2;
    for (std::uint64_t x = 0; x < extents; ++x) {
      at += indexSize;
      const std::uint64_t offset = GetN(file, at, offsetSize);
      // Only method 0 counts from the start of the file. Where a base offset exists the extent
      // offsets are relative to it, so the base alone is moved further down; changing both would
      // shift the data twice.
      if (method == 0 && baseSize == 0 && offset >= metaEnd - added) PutN(file, at, offsetSize, offset + added);
      at += offsetSize + lengthSize;
    }
    if (method == 0 && baseSize > 0 && base >= metaEnd - added) PutN(file, baseAt, baseSize, base + added);
  }
  return file;
}

}  // namespace

std::string EncodeHeif(const Picture& picture) {
  HeifMade made;
  if (!made.Open(false)) return {};
  made.Encode(HeifRgb(picture));
  return made.Write();
}

// Expects one alpha byte per pixel, row after row without padding, so at least width * height of
// them. The colours are swapped to red first as in HeifRgb, with four bytes per pixel instead of
// three.
std::string EncodeHeifWithAlpha(const Picture& picture, const std::vector<std::uint8_t>& alpha) {
  HeifMade made;
  if (!made.Open(false)) return {};
  heif_image* image = nullptr;
  heif_image_create(picture.Width(), picture.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image);
  heif_image_add_plane(image, heif_channel_interleaved, picture.Width(), picture.Height(), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (std::int32_t y = 0; y < picture.Height(); ++y)
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      for (int c = 0; c < 3; ++c) plane[y * stride + 4 * x + c] = picture.Row(y)[3 * x + 2 - c];
      plane[y * stride + 4 * x + 3] = alpha[static_cast<std::size_t>(y) * picture.Width() + x];
    }
  made.Encode(image);
  return made.Write();
}

namespace {

std::string Be(std::uint64_t v, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  PutN(out, 0, bytes, v);
  return out;
}
// The size counts its own four bytes and the type as well: a body of 10 bytes gives a box of 18.
std::string Box(const char* type, const std::string& body) { return Be(body.size() + 8, 4) + type + body; }
// Version and flags share four bytes with the version on top, so the shift by 24 leaves the flags
// at zero.
std::string FullBox(const char* type, int version, const std::string& body) {
  return Box(type, Be(std::uint32_t(version) << 24, 4) + body);
}

// One picture coded alone: its coding's configuration box (hvcC or av1C), its item type, its data.
struct CodedTile {
  std::string config, itemType, data;
};
// Encodes the tile as a complete HEIF file and cuts out what a grid needs. Returns an empty
// CodedTile when there is no encoder, which the caller recognises by the empty data.
CodedTile CodeTile(const Picture& tile) {
  const std::string file = EncodeHeif(tile);
  if (file.empty()) return {};
  const std::size_t meta = FindBox(file, 0, file.size(), "meta");
  const std::size_t iloc = FindBox(file, meta + 12, End(file, meta), "iloc");
  const std::size_t iprp = FindBox(file, meta + 12, End(file, meta), "iprp");
  const std::size_t ipco = FindBox(file, iprp + 8, End(file, iprp), "ipco");
  // The two bytes say 4-byte offsets, lengths and base. The fixed positions read below hold only
  // for that layout and a single item.
  if (iloc == std::string::npos || ipco == std::string::npos || file.compare(iloc + 12, 2, "\x44\x40") != 0 ||
      GetN(file, iloc + 14, 2) != 1)
    throw std::runtime_error("the coded tile is not one item with 32-bit locations");
  CodedTile coded;
  for (const char* config : {"hvcC", "av1C"}) {
    const std::size_t box = FindBox(file, ipco + 8, End(file, ipco), config);
    if (box == std::string::npos) continue;
    // The box is copied with its header, so it can be placed in another ipco unchanged.
    coded.config = file.substr(box, Get32(file, box));
    coded.itemType = std::string(config) == "hvcC" ? "hvc1" : "av01";
  }
  // item ID, data reference, base offset, one extent: its offset (from the base) and length.
  const std::size_t offset = GetN(file, iloc + 20, 4) + GetN(file, iloc + 26, 4), length = GetN(file, iloc + 30, 4);
  if (coded.config.empty() || GetN(file, iloc + 24, 2) != 1 || offset + length > file.size())
    throw std::runtime_error("the coded tile has no configuration or one extent");
  coded.data = file.substr(offset, length);
  return coded;
}

}  // namespace

// Builds a file whose primary item 1 is the grid and whose items 2 onwards are the tiles, given
// row by row. A stated size of 0 means the real one. The stated size goes only into the grid's
// ispe property, while the grid item keeps width and height, so the two can disagree.
std::string EncodeHeifGrid(const std::vector<Picture>& tiles, int columns, int width, int height, int statedWidth,
                           int statedHeight) {
  std::vector<CodedTile> coded;
  for (const Picture& tile : tiles) {
    coded.push_back(CodeTile(tile));
    if (coded.back().data.empty()) return {};
  }
  const int rows = static_cast<int>(tiles.size()) / columns;
  // The item stores rows and columns less one: six tiles in three columns give 1 and 2. Zero flags
  // mean 16-bit width and height, so larger values would be cut off.
  const std::string grid = Be(0, 2) + Be(rows - 1, 1) + Be(columns - 1, 1) + Be(width, 2) + Be(height, 2);
  const auto count = static_cast<std::uint16_t>(tiles.size() + 1);  // item 1 the grid, then the tiles
  const auto ispe = [](int w, int h) { return FullBox("ispe", 0, Be(w, 4) + Be(h, 4)); };

  std::string infe = FullBox("infe", 2, Be(1, 2) + Be(0, 2) + "grid" + std::string(1, '\0'));
  std::string dimg = Be(1, 2) + Be(tiles.size(), 2);
  std::string properties = ispe(statedWidth ? statedWidth : width, statedHeight ? statedHeight : height);
  std::string associations = Be(1, 2) + Be(1, 1) + Be(1, 1);  // the grid: its ispe
  for (std::size_t k = 0; k < tiles.size(); ++k) {
    const auto id = static_cast<std::uint16_t>(k + 2);
    infe += FullBox("infe", 2, Be(id, 2) + Be(0, 2) + coded[k].itemType + std::string(1, '\0'));
    // The order of the IDs in this reference decides which cell of the grid a tile fills.
    dimg += Be(id, 2);
    properties += coded[k].config + ispe(tiles[k].Width(), tiles[k].Height());
    // Property 1 is the grid's ispe, then each tile adds its configuration and its ispe: tile k =
    // 1 gets 4 and 5. The top bit marks the configuration as essential, leaving 7 bits for the
    // index, so the numbering holds for up to 63 tiles, where the last index is 127.
    const auto config = static_cast<std::uint8_t>(2 * k + 2), size = static_cast<std::uint8_t>(2 * k + 3);
    associations += Be(id, 2) + Be(2, 1) + Be(0x80 | config, 1) + Be(size, 1);
  }
  const std::string hdlr = FullBox("hdlr", 0, Be(0, 4) + "pict" + std::string(13, '\0'));
  const std::string iinf = FullBox("iinf", 0, Be(count, 2) + infe);
  const std::string iref = FullBox("iref", 0, Box("dimg", dimg));
  const std::string iprp = Box("iprp", Box("ipco", properties) + FullBox("ipma", 0, Be(count, 4) + associations));
  const std::string ftyp = Box("ftyp", std::string("heic") + Be(0, 4) + "mif1heic");
  // The locations come out the same size whatever their values: lay the file out once with zeros,
  // then once more with the offsets into the media data box that follows the meta box.
  const auto layout = [&](std::size_t mdatData) {
    std::string iloc = Be(0x4440, 2) + Be(count, 2);
    std::size_t at = mdatData;
    const auto extent = [&](std::uint16_t id, std::size_t length) {
      // The base is 0, so the extent offset counts from the start of the file. With media data at
      // 500, the 8-byte grid item is at 500 and the first tile at 508.
      iloc += Be(id, 2) + Be(0, 2) + Be(0, 4) + Be(1, 2) + Be(at, 4) + Be(length, 4);
      at += length;
    };
    // The extents must be listed in the order in which the media data is joined below: the grid
    // first, then the tiles.
    extent(1, grid.size());
    for (std::size_t k = 0; k < tiles.size(); ++k) extent(static_cast<std::uint16_t>(k + 2), coded[k].data.size());
    return FullBox("meta", 0, hdlr + FullBox("pitm", 0, Be(1, 2)) + FullBox("iloc", 0, iloc) + iinf + iref + iprp);
  };
  // The added 8 bytes are the header of the mdat box, since the offsets point at its content.
  const std::size_t mdatData = ftyp.size() + layout(0).size() + 8;
  std::string media = grid;
  for (const CodedTile& tile : coded) media += tile.data;
  return ftyp + layout(mdatData) + Box("mdat", media);
}

// The photo has to be encoded first, because the patching step treats the other image as the depth
// image of the primary one. Both are encoded with the lossless setting.
std::string EncodeHeifWithDepth(const Picture& photo, const HeifDepthImage& depth) {
  HeifMade made;
  if (!made.Open(true)) return {};
  heif_image_handle* primary = made.Encode(HeifRgb(photo));
  heif_image_handle* second = made.Encode(HeifGrey(depth));
  if (heif_context_assign_thumbnail(made.ctx, primary, second).code != heif_error_Ok)
    throw std::runtime_error("libheif could not link the depth image");
  std::string file = ThumbnailToDepth(made.Write(), depth.representation);

  // The rewrite is checked by libheif itself: the primary image must now have a depth image.
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  const bool linked = heif_context_read_from_memory(ctx, file.data(), file.size(), nullptr).code == heif_error_Ok &&
                      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
                      heif_image_handle_has_depth_image(handle);
  heif_image_handle_release(handle);
  heif_context_free(ctx);
  if (!linked) throw std::runtime_error("libheif does not see the depth image of the sample");
  return file;
}

namespace {

// libheif's decode of the file's primary image to interleaved RGB or RGBA, handed to
// take(image, plane, stride) when it succeeds.
template <typename Take>
void DecodePrimary(const std::string& file, heif_chroma chroma, const Take& take) {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  // Each step runs only if the one before succeeded. On failure take is not called and nothing is
  // thrown, so the callers return their empty result. The plane belongs to the image and is valid
  // only during take.
  if (heif_context_read_from_memory(ctx, file.data(), file.size(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, nullptr).code == heif_error_Ok) {
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    take(image, plane, stride);
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(ctx);
}

}  // namespace

// Swaps red and blue back into the order of Picture, the reverse of HeifRgb. A file that cannot be
// decoded gives a default-constructed Picture.
Picture LibheifDecode(const std::string& file) {
  Picture out;
  DecodePrimary(file, heif_chroma_interleaved_RGB, [&](heif_image* image, const std::uint8_t* plane, int stride) {
    out.Reset(heif_image_get_width(image, heif_channel_interleaved),
              heif_image_get_height(image, heif_channel_interleaved));
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x)
        for (int c = 0; c < 3; ++c) out.Row(y)[3 * x + c] = plane[y * stride + 3 * x + 2 - c];
  });
  return out;
}

// Keeps the byte order of libheif, red first, and copies 4 * width bytes per row, so any padding
// at the row ends is left out. Whether the colours are premultiplied is passed on, not undone.
RgbaImage LibheifDecodeRgba(const std::string& file) {
  RgbaImage out;
  DecodePrimary(file, heif_chroma_interleaved_RGBA, [&](heif_image* image, const std::uint8_t* plane, int stride) {
    out.width = heif_image_get_width(image, heif_channel_interleaved);
    out.height = heif_image_get_height(image, heif_channel_interleaved);
    out.premultiplied = heif_image_is_premultiplied_alpha(image) != 0;
    for (int y = 0; y < out.height; ++y)
      out.rgba.insert(out.rgba.end(), plane + y * stride, plane + y * stride + 4 * out.width);
  });
  return out;
}

}  // namespace vyrn::test
