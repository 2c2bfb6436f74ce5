// JPEG decoding through libjpeg (libjpeg-turbo's libjpeg 6.2 interface).
//
// libjpeg reports a fatal error by calling error_exit, which must not return; it longjmps back
// into RunDecoder, the one function that holds the setjmp. Nothing with a destructor lives in
// that function's frame: the picture and every other owned object belong to the JpegRun of the
// caller, and the libjpeg error is turned into vyrn::Error only after RunDecoder has returned.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
// For the upsampler's need_context_rows, the one fact jpeg_skip_scanlines itself decides by.
#include <jpegint.h>

#include "common/Error.h"
#include "photos/Decoders.h"

namespace vyrn {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
  bool endedEarly = false;  // the data ran out: libjpeg made up the rest of the picture
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// Warnings (level -1: damaged data the library steps over) and trace messages are dropped;
// decoding goes on. Only data that ends early is noted, for a warning after the decode.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
    reinterpret_cast<ErrorManager*>(cinfo->err)->endedEarly = true;
}
void OnOutput(j_common_ptr) {}

struct JpegRun {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::int64_t maxBytes = kMaxPictureBytes;
  bool region = false;
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  PictureRowSink* sink = nullptr;  // rows handed over instead of kept: the band asked for, every row decoded

  Picture picture;
  std::vector<std::uint8_t> scratch;  // one decoded row, 3 or 4 bytes per pixel
  std::vector<std::uint8_t> bgr;      // a handed-over row of CMYK converted
  std::string refusal;                // why Prepare would not make the picture
  int code = 0;                       // libjpeg's message code after an error
  char text[JMSG_LENGTH_MAX] = {};    // and its text
  bool endedEarly = false;
};

// Warnings of the decodes on this thread since the last TakeDecodeWarnings.
thread_local std::vector<std::string> tDecodeWarnings;

enum class Outcome { kDone, kLibraryError, kRefused };

// Called between jpeg_read_header and jpeg_start_decompress, where libjpeg has allocated nothing
// sized from the picture yet: checks the size and makes the picture and the row buffer. Never
// throws; a refusal is left in run.refusal.
bool Prepare(JpegRun& run, JDIMENSION w, JDIMENSION h, int components) noexcept {
  try {
    CheckDecodedSize(w, h, run.maxBytes, "JPEG image");
    std::int32_t outW = static_cast<std::int32_t>(w), outH = static_cast<std::int32_t>(h);
    if (run.sink) {
      const PictureRowSink::Band band = run.sink->Size(outW, outH);
      const std::int64_t x0 = std::clamp<std::int64_t>(band.left, 0, outW);
      const std::int64_t y0 = std::clamp<std::int64_t>(band.top, 0, outH);
      const std::int64_t x1 =
          std::clamp<std::int64_t>(std::int64_t{band.left} + std::max(band.width, 0), x0, outW);
      const std::int64_t y1 =
          std::clamp<std::int64_t>(std::int64_t{band.top} + std::max(band.height, 0), y0, outH);
      run.left = static_cast<std::int32_t>(x0);
      run.top = static_cast<std::int32_t>(y0);
      run.width = static_cast<std::int32_t>(x1 - x0);
      run.height = static_cast<std::int32_t>(y1 - y0);
      if (run.width == 0 || run.height == 0) run.left = run.top = run.width = run.height = 0;
      run.region = true;
      run.scratch.assign(static_cast<std::size_t>(w) * components, 0);
      if (components != 3) run.bgr.assign(static_cast<std::size_t>(run.width) * 3, 0);
      return true;
    }
    if (run.region) {
      if (run.left < 0 || run.top < 0 || run.width < 0 || run.height < 0 ||
          std::int64_t{run.left} + run.width > outW || std::int64_t{run.top} + run.height > outH)
        throw Error("The region " + std::to_string(run.width) + " x " + std::to_string(run.height) + " at (" +
                    std::to_string(run.left) + ", " + std::to_string(run.top) +
                    ") does not lie inside the JPEG image of " + std::to_string(outW) + " x " +
                    std::to_string(outH) + " pixels");
      outW = run.width;
      outH = run.height;
    }
    run.picture.Reset(outW, outH);
    run.scratch.assign(static_cast<std::size_t>(w) * components, 0);
    return true;
  } catch (const std::exception& e) {
    run.refusal = e.what();
  }
  return false;
}

// CMYK as libjpeg delivers it to BGR. Adobe writes CMYK inverted (0 = full ink), which the
// APP14 marker tells; then R = C * K / 255, otherwise R = (255 - C) * (255 - K) / 255.
void CmykToBgr(const std::uint8_t* in, std::uint8_t* out, JDIMENSION n, bool inverted) {
  for (JDIMENSION x = 0; x < n; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
  }
}

// Moves the data source on to the next marker, as the entropy decoder would find it, unless the
// decoder has met one already: the first run of 0xFF bytes that is not followed by a stuffed
// zero, or the end of the data. Every byte before it is entropy-coded data, which the decoder
// reads up to that marker and never past it, whatever the data holds; it then stops, and reads
// and checks the markers from there on exactly as after a decode of every byte. Decoding the
// skipped bytes could only warn (warnings are ignored) and make pixels, so where no pixel of the
// rest of the scan is wanted, the source may jump there. A restart marker ends the jump too: the
// decoder takes it where it expects one and decodes the next interval as usual.
void MoveToNextMarker(jpeg_decompress_struct& cinfo) {
  if (cinfo.unread_marker != 0) return;
  jpeg_source_mgr& src = *cinfo.src;
  const JOCTET* p = src.next_input_byte;
  const JOCTET* const end = p + src.bytes_in_buffer;
  while (p < end) {
    p = std::find(p, end, JOCTET{0xFF});
    const JOCTET* q = p;
    while (q < end && *q == 0xFF) ++q;
    if (q == end || *q != 0) break;
    p = q + 1;  // 0xFF 0x00 is a data byte
  }
  src.bytes_in_buffer -= static_cast<std::size_t>(p - src.next_input_byte);
  src.next_input_byte = p;
}

Outcome RunDecoder(JpegRun* run) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  err.pub.output_message = OnOutput;
  if (setjmp(err.jump)) {
    run->code = err.pub.msg_code;
    err.pub.format_message(reinterpret_cast<j_common_ptr>(&cinfo), run->text);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::kLibraryError;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, run->data, static_cast<unsigned long>(run->size));
  jpeg_read_header(&cinfo, TRUE);

  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_block_smoothing = TRUE;
  cinfo.quantize_colors = FALSE;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  const int components = cmyk ? 4 : 3;

  if (!Prepare(*run, cinfo.image_width, cinfo.image_height, components)) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::kRefused;
  }
  jpeg_start_decompress(&cinfo);

  // A region decodes whole iMCU columns around the wanted ones, with three iMCUs (at least three
  // blocks of every component) of context on either side, because the library treats the
  // decoded columns' edges as picture edges: block smoothing of an incomplete progressive file
  // looks two blocks to each side, and fancy upsampling one sample further. Rows below the region
  // are not decoded.
  JDIMENSION first = 0, columns = cinfo.output_width, lastRow = cinfo.output_height;
  if (run->region) {
    const JDIMENSION margin =
        static_cast<JDIMENSION>(3 * cinfo.max_h_samp_factor * cinfo.min_DCT_scaled_size);
    const JDIMENSION want0 = static_cast<JDIMENSION>(run->left);
    const JDIMENSION want1 = want0 + static_cast<JDIMENSION>(run->width);
    first = want0 > margin ? want0 - margin : 0;
    const JDIMENSION end = cinfo.output_width - want1 > margin ? want1 + margin : cinfo.output_width;
    columns = end - first;
    if (run->width > 0 && columns < cinfo.output_width)
      jpeg_crop_scanline(&cinfo, &first, &columns);
    else
      first = 0, columns = cinfo.output_width;
    // Handed-over rows come from a decode of every row, so that damage below the band fails
    // exactly as it does for the whole picture.
    if (!run->sink) lastRow = static_cast<JDIMENSION>(run->top + run->height);
  }

  const bool inverted = cinfo.saw_Adobe_marker;
  const std::int32_t pictureW = run->sink ? run->width : run->picture.Width();
  const JDIMENSION bandTop = static_cast<JDIMENSION>(run->top);
  const JDIMENSION bandEnd = static_cast<JDIMENSION>(run->top + run->height);
  const JDIMENSION skipX = run->region ? static_cast<JDIMENSION>(run->left) - first : 0;
  // Rows that are not wanted (above a region, between the rows a sink asks for, below its band)
  // are skipped: the library still reads the entropy-coded data of every row of blocks it skips,
  // so a damaged file fails or is stepped over exactly as in a whole decode (it decodes every
  // block of a single-scan file; a multi-scan file was read whole when the decompression
  // started), but it computes no pixels for whole skipped rows of blocks and converts no colours
  // for skipped rows. The rows after a skip are those of a whole decode: block smoothing works
  // on the coefficients of the whole picture, and where fancy upsampling reads the rows above,
  // only the first row of a row of blocks depends on the row of blocks before it, and after
  // skipping that one the library reads and drops that row itself. Two limits keep to what it
  // does exactly. The last row of blocks is always decoded as usual, so that the end of
  // the data and the markers after it are read as a whole decode reads them. And without
  // upsampling context a skip starts only on a row group (max_v_samp_factor rows), as one
  // begun inside a group would return the rest of that group after the skip.
  const JDIMENSION blockRows = static_cast<JDIMENSION>(cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
  const JDIMENSION skipTo =
      run->region && blockRows > 0 ? (cinfo.output_height - 1) / blockRows * blockRows : 0;
  const JDIMENSION rowGroup = static_cast<JDIMENSION>(std::max(cinfo.max_v_samp_factor, 1));
  const bool skipFromAnyRow = cinfo.upsample->need_context_rows;
  // A file of one scan is still being read when the rows below a sink's band are skipped; one of
  // several scans was read whole by jpeg_start_decompress.
  bool readPastTail = run->sink && !jpeg_has_multiple_scans(&cinfo);
  while (cinfo.output_scanline < lastRow) {
    const JDIMENSION y = cinfo.output_scanline;
    bool wanted = true;
    if (run->region) {
      // The first row from y on that is wanted, so that one skip covers every row before it: a
      // second skip straight after one that ended inside an undecoded row of blocks would leave
      // the library's input a row of blocks behind its output.
      JDIMENSION from = y;
      for (JDIMENSION before = from + 1; before != from;) {
        before = from;
        if (from < bandTop)
          from = bandTop;
        else if (from >= bandEnd)
          from = lastRow;
        else if (run->sink)
          from = static_cast<JDIMENSION>(
              std::clamp<std::int64_t>(run->sink->NextRow(static_cast<std::int32_t>(from)), from, bandEnd));
      }
      const JDIMENSION skipEnd = std::min(from, skipTo);
      if (skipEnd > y && (skipFromAnyRow || y % rowGroup == 0)) {
        if (y >= bandEnd && readPastTail) {
          MoveToNextMarker(cinfo);
          readPastTail = false;
        }
        if (jpeg_skip_scanlines(&cinfo, skipEnd - y) > 0) continue;
      }
      wanted = y == from;
    }
    const bool direct = wanted && !cmyk && !run->region;
    JSAMPROW row = direct ? run->picture.Row(static_cast<std::int32_t>(y)) : run->scratch.data();
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!wanted || direct || pictureW == 0) continue;
    const std::uint8_t* in = run->scratch.data() + static_cast<std::size_t>(skipX) * components;
    if (run->sink) {
      if (cmyk) CmykToBgr(in, run->bgr.data(), static_cast<JDIMENSION>(pictureW), inverted);
      run->sink->Row(static_cast<std::int32_t>(y), cmyk ? run->bgr.data() : in);
      continue;
    }
    std::uint8_t* out = run->picture.Row(static_cast<std::int32_t>(y) - (run->region ? run->top : 0));
    if (cmyk)
      CmykToBgr(in, out, static_cast<JDIMENSION>(pictureW), inverted);
    else
      std::memcpy(out, in, static_cast<std::size_t>(pictureW) * 3);
  }
  if (lastRow == cinfo.output_height)
    jpeg_finish_decompress(&cinfo);
  else
    jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  run->endedEarly = err.endedEarly;
  return Outcome::kDone;
}

Picture Finish(JpegRun& run) {
  switch (RunDecoder(&run)) {
    case Outcome::kDone:
      if (run.endedEarly) tDecodeWarnings.push_back("the file ends early; the rest of the picture is grey");
      return std::move(run.picture);
    case Outcome::kLibraryError:
      throw Error(msg::JpegError(run.code), run.text);
    case Outcome::kRefused:
      break;
  }
  throw Error(run.refusal);
}

}  // namespace

std::vector<std::string> TakeDecodeWarnings() {
  std::vector<std::string> warnings;
  warnings.swap(tDecodeWarnings);
  return warnings;
}

Picture DecodeJpeg(const std::uint8_t* data, std::size_t size, std::int64_t maxBytes) {
  JpegRun run;
  run.data = data;
  run.size = size;
  run.maxBytes = maxBytes;
  return Finish(run);
}

Picture DecodeJpegRegion(const std::uint8_t* data, std::size_t size, std::int32_t left, std::int32_t top,
                         std::int32_t width, std::int32_t height, std::int64_t maxBytes) {
  JpegRun run;
  run.data = data;
  run.size = size;
  run.maxBytes = maxBytes;
  run.region = true;
  run.left = left, run.top = top, run.width = width, run.height = height;
  return Finish(run);
}

void DecodeJpegRows(const std::uint8_t* data, std::size_t size, PictureRowSink& sink, std::int64_t maxBytes) {
  JpegRun run;
  run.data = data;
  run.size = size;
  run.maxBytes = maxBytes;
  run.sink = &sink;
  Finish(run);
}

}  // namespace vyrn
