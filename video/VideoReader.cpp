/*
 * Decodes the pictures of a video through FFmpeg into 8-bit BGR frames and passes its sound
 * packets, still encoded, to a sink. The constructor opens the container and the decoder; each
 * Read then has Decode feed packets until a frame comes out, and Convert turn it into pixels with
 * an index and a time. Seek only moves the demuxer and leaves a mark, `skipBefore`, by which the
 * next Read discards frames before the target. Read and Seek share this state without a lock, so
 * they must not run at the same time. Damage the decoder merely logs is collected through a log
 * callback and thrown as an error.
 */
#include "video/VideoReader.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "video/FfmpegDetail.h"
#include "video/VideoError.h"

namespace vyrn {
namespace detail {

std::string AvMessage(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

PacketPtr NewPacket() {
  PacketPtr p(av_packet_alloc());
  // Allocation failure becomes an exception here, so callers need not test for null.
  if (!p) throw std::bad_alloc();
  return p;
}

FramePtr NewFrame() {
  FramePtr f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  return f;
}

}  // namespace detail

namespace {

using namespace detail;

// What a decoder reports only in its log: some find damage (a slice whose checksum fails, say)
// and conceal it. Every reader's decoder carries its reader in `opaque` (the decoder's threads
// get copies of it), so a decoder's error finds the reader to tell. The rest of the libraries'
// log is not shown: failures reach the user as the reader's and writer's own messages.
struct DamageNote {
  // Needed because the decoder's own threads may log while the reading thread looks at the text.
  std::mutex lock;
  // Empty means that no damage was reported. Nothing empties it again, so it stays set for the
  // life of the reader.
  std::string text;
};

// FFmpeg has one log callback for the whole process, so this sees the messages of every context
// and must pick out those of decoders. Lower levels are more severe. A decoder's `opaque` has to
// be null or point to a DamageNote, because it is cast without a further check.
void LogCallback(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR || !context) return;
  // A context that logs starts with a pointer to its AVClass, which tells what kind of object it
  // is before the cast to AVCodecContext below.
  const AVClass* type = *static_cast<AVClass**>(context);
  if (!type ||
      (type->get_category ? type->get_category(context) : type->category) != AV_CLASS_CATEGORY_DECODER)
    return;
  auto* note = static_cast<DamageNote*>(static_cast<AVCodecContext*>(context)->opaque);
  if (!note) return;
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  // The text ends up inside a sentence of Broken, so its ending is trimmed: "checksum mismatch!\n"
  // becomes "checksum mismatch".
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '!')) line.pop_back();
  std::lock_guard<std::mutex> hold(note->lock);
  // Only the first report is kept, as later ones often follow from it. An empty line still has to
  // leave some text, since empty stands for no damage.
  if (note->text.empty()) note->text = line.empty() ? "damaged data" : line;
}

}  // namespace

void detail::QuietVideoLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(LogCallback); });
}

namespace {

// The matrix FFmpeg's scaler takes for a stream's colour space.
int ScalerMatrix(AVColorSpace space, int height) {
  // With no colour space named, a 1280 x 720 frame gets BT.709 and a 720 x 576 one BT.601.
  // ColourDescription uses the same function, so its text follows the same rule as the conversion.
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_ITU601;
    default:
      // Unnamed: high-definition frames are BT.709 in practice, smaller ones BT.601.
      return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

const char* MatrixName(int matrix) {
  switch (matrix) {
    case SWS_CS_ITU709:
      return "BT.709";
    case SWS_CS_FCC:
      return "FCC";
    case SWS_CS_SMPTE240M:
      return "SMPTE 240M";
    case SWS_CS_BT2020:
      return "BT.2020";
    // BT.601 is the one value of ScalerMatrix not listed above.
    default:
      return "BT.601";
  }
}

// The YUVJ formats mean full range by themselves, even where the range field says nothing. Any
// other format with an unspecified range counts as limited.
bool FullRange(AVPixelFormat format, AVColorRange range) {
  return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
         format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P;
}

bool IsLosslessRgb(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (!d || !(d->flags & AV_PIX_FMT_FLAG_RGB) || (d->flags & AV_PIX_FMT_FLAG_PAL)) return false;
  // The output has 8 bits a channel, so RGB with deeper or shallower components would not come
  // through as stored. Palette formats are ruled out above because their pixels are indices.
  for (int c = 0; c < d->nb_components; ++c)
    if (d->comp[c].depth != 8) return false;
  return true;
}

}  // namespace

struct VideoReader::Impl {
  std::string path;
  AVFormatContext* format = nullptr;
  int stream = -1;
  CodecPtr decoder;
  ScalePtr scaler;
  AVPixelFormat scalerFormat = AV_PIX_FMT_NONE;
  PacketPtr packet = NewPacket();
  FramePtr decoded = NewFrame();
  std::function<void(AVPacket*)> soundSink;
  bool flushed = false;                      // the end of the packets was sent to the decoder
  std::int64_t next = 0;                     // index of the next frame
  std::int64_t skipBefore = AV_NOPTS_VALUE;  // after a seek: frames before this pts are dropped
  std::int64_t startPts = 0;
  DamageNote damage;

  void CheckDamage() {
    std::lock_guard<std::mutex> hold(damage.lock);
    if (!damage.text.empty()) throw Broken(damage.text);
  }

  ~Impl() {
    // Also runs when the reader's constructor throws. A failed avformat_open_input leaves the
    // pointer null, hence the test.
    if (format) avformat_close_input(&format);
  }

  // `next` counts from 0 and the message from 1: with 41 frames delivered from the start, the
  // error names frame 42.
  VideoError Broken(const std::string& what) const {
    return VideoError(path, "The video stream is broken at frame " + std::to_string(next + 1) + ": " + what);
  }

  AVStream* Stream() const { return format->streams[stream]; }

  void Convert(const AVFrame* f, VideoFrame& out) {
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    // Width and Height report the stream's size, and callers set up their merging from it once, so
    // a change of size in mid-stream is an error.
    if (f->width != decoder->width || f->height != decoder->height || f->width != Stream()->codecpar->width ||
        f->height != Stream()->codecpar->height)
      throw Broken("the frame size changes to " + std::to_string(f->width) + " x " +
                   std::to_string(f->height));
    // Made for the first frame and again only when the pixel format changes; the size cannot
    // differ after the check above. Input and output sizes are equal, so only the pixel format and
    // colours are converted.
    if (!scaler || fmt != scalerFormat) {
      scaler.reset(sws_getContext(f->width, f->height, fmt, f->width, f->height, AV_PIX_FMT_BGR24,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr));
      if (!scaler)
        throw Broken(std::string("frames of the pixel format ") + av_get_pix_fmt_name(fmt) +
                     " cannot be converted to RGB");
      const int* matrix = sws_getCoefficients(ScalerMatrix(f->colorspace, f->height));
      // The zero leaves brightness alone, and 1 << 16 is 1.0 in the scaler's 16.16 fixed point for
      // contrast and saturation. Without this call the scaler would assume its default matrix and
      // range.
      sws_setColorspaceDetails(scaler.get(), matrix, FullRange(fmt, f->color_range) ? 1 : 0, matrix, 1, 0,
                               1 << 16, 1 << 16);
      scalerFormat = fmt;
    }
    if (out.Pixels.Width() != f->width || out.Pixels.Height() != f->height)
      out.Pixels.ResetUnfilled(f->width, f->height);  // the scaler writes every byte
    std::uint8_t* dst[4] = {out.Pixels.Data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(out.Pixels.RowBytes()), 0, 0, 0};
    sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    const std::int64_t pts = f->best_effort_timestamp;
    const AVRational rate = Stream()->avg_frame_rate.num ? Stream()->avg_frame_rate : Stream()->r_frame_rate;
    out.Index = next;
    // A frame without a timestamp is placed by its index: with `next` 50, 25 frames a second and a
    // time base of 1/1000, it gets startPts + 2000.
    out.Pts = pts != AV_NOPTS_VALUE
                  ? pts
                  : startPts + av_rescale_q(next, av_inv_q(rate.num ? rate : AVRational{25, 1}),
                                            Stream()->time_base);
    // Counted from the stream's start: pts 93600 with startPts 3600 and a time base of 1/90000
    // gives 1.0 s.
    out.Seconds = static_cast<double>(out.Pts - startPts) * av_q2d(Stream()->time_base);
  }

  // The next decoded frame into `decoded`; false at the end.
  bool Decode() {
    // Asks for a frame first and reads a packet only when the decoder wants more input, since one
    // packet may yield no frame or several.
    for (;;) {
      const int got = avcodec_receive_frame(decoder.get(), decoded.get());
      if (got == 0) {
        // Checked before the frame is handed out, because the decoder may return a frame whose
        // damage it has only logged.
        CheckDamage();
        if (decoded->decode_error_flags || (decoded->flags & AV_FRAME_FLAG_CORRUPT))
          throw Broken("the decoder found damaged data");
        return true;
      }
      if (got == AVERROR_EOF) {
        // Damage in the last packets may have produced no frame at all, so the end is checked too.
        CheckDamage();
        return false;
      }
      if (got != AVERROR(EAGAIN)) throw Broken(AvMessage(got));
      if (flushed) return false;
      const int read = av_read_frame(format, packet.get());
      if (read == AVERROR_EOF) {
        flushed = true;
        // The null packet tells the decoder that no more input follows. It then gives out the
        // frames it still holds back for reordering or threading, so the loop goes on until
        // AVERROR_EOF.
        avcodec_send_packet(decoder.get(), nullptr);
        continue;
      }
      if (read < 0) throw Broken(AvMessage(read));
      if (packet->stream_index == stream) {
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) throw Broken(AvMessage(sent));
      } else {
        if (soundSink && format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
          soundSink(packet.get());
        // The sink may use the packet only during the call; to keep it, it must take its own
        // reference, as MergeVideo does.
        av_packet_unref(packet.get());
      }
    }
  }
};

VideoReader::VideoReader(const std::string& path) : impl_(std::make_unique<Impl>()) {
  QuietVideoLibraries();
  Impl& d = *impl_;
  d.path = path;
  int r = avformat_open_input(&d.format, path.c_str(), nullptr, nullptr);
  if (r < 0) throw VideoError(path, "Cannot read the video: " + AvMessage(r));
  r = avformat_find_stream_info(d.format, nullptr);
  if (r < 0) throw VideoError(path, "Cannot read the video's streams: " + AvMessage(r));
  const AVCodec* codec = nullptr;
  d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  // A negative result is an error code rather than an index, and tells a stream without a decoder
  // from a file without video.
  if (d.stream < 0 || !codec)
    throw VideoError(path, d.stream == AVERROR_DECODER_NOT_FOUND ? "There is no decoder for its video stream"
                                                                 : "The file holds no video stream");
  // Only the picture and the sound are used: the demuxer may skip the rest.
  for (unsigned i = 0; i < d.format->nb_streams; ++i)
    if (static_cast<int>(i) != d.stream && d.format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
      d.format->streams[i]->discard = AVDISCARD_ALL;
  AVStream* st = d.Stream();
  d.decoder.reset(avcodec_alloc_context3(codec));
  if (!d.decoder) throw std::bad_alloc();
  avcodec_parameters_to_context(d.decoder.get(), st->codecpar);
  d.decoder->thread_count = 0;  // as many as the decoder finds worth it
  d.decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // Damage is an error, never a frame shown with its damage hidden.
  d.decoder->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
  d.decoder->pkt_timebase = st->time_base;
  // Set before avcodec_open2, which starts the decoder's threads with their copies of the context.
  // Impl lives on the heap, so the address stays valid when the reader's pointer moves.
  d.decoder->opaque = &d.damage;
  r = avcodec_open2(d.decoder.get(), codec, nullptr);
  if (r < 0) throw VideoError(path, "Cannot decode its video stream: " + AvMessage(r));
  if (st->codecpar->width <= 0 || st->codecpar->height <= 0)
    throw VideoError(path, "Its video stream has no frame size");
  try {
    CheckPictureSize(st->codecpar->width, st->codecpar->height, "A video frame");
  } catch (const Error& e) {
    throw VideoError(path, e.what());
  }
  // Some streams do not start at zero; Convert, Read and Seek all count time from here.
  d.startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
}

VideoReader::~VideoReader() = default;

const std::string& VideoReader::Path() const { return impl_->path; }
std::int32_t VideoReader::Width() const { return impl_->Stream()->codecpar->width; }
std::int32_t VideoReader::Height() const { return impl_->Stream()->codecpar->height; }

Rate VideoReader::FrameRate() const {
  const AVStream* st = impl_->Stream();
  const AVRational r = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
  // The average rate comes first, then FFmpeg's guess, then 25, so callers never get a zero
  // numerator or denominator.
  return r.num && r.den ? Rate{r.num, r.den} : Rate{25, 1};
}

Rate VideoReader::TimeBase() const {
  return {impl_->Stream()->time_base.num, impl_->Stream()->time_base.den};
}

std::int64_t VideoReader::FrameCountGuess() const {
  const AVStream* st = impl_->Stream();
  if (st->nb_frames > 0) return st->nb_frames;
  const double seconds = DurationSeconds();
  // Without a stored count, 10 s at 30000/1001 frames a second gives 299.7, rounded to 300. An
  // unknown duration gives 0.
  return seconds > 0 ? std::llround(seconds * FrameRate().Value()) : 0;
}

double VideoReader::DurationSeconds() const {
  const AVStream* st = impl_->Stream();
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration * av_q2d(st->time_base);
  // The container's duration is in units of AV_TIME_BASE, a millionth of a second: 12500000 is
  // 12.5 s.
  if (impl_->format->duration > 0) return impl_->format->duration / static_cast<double>(AV_TIME_BASE);
  return 0;
}

bool VideoReader::LosslessRgb() const {
  return IsLosslessRgb(static_cast<AVPixelFormat>(impl_->Stream()->codecpar->format));
}

// Works from the stream's parameters alone, so it can be called before any frame is decoded;
// Convert goes by each frame's own fields.
std::string VideoReader::ColourDescription() const {
  const AVCodecParameters* p = impl_->Stream()->codecpar;
  const auto fmt = static_cast<AVPixelFormat>(p->format);
  const char* name = av_get_pix_fmt_name(fmt);
  std::string text = std::string(avcodec_get_name(p->codec_id)) + ", " + (name ? name : "unknown pixels");
  if (IsLosslessRgb(fmt)) return text + ", RGB as stored";
  return text + ", converted with " + MatrixName(ScalerMatrix(p->color_space, p->height)) + ", " +
         (FullRange(fmt, p->color_range) ? "full" : "limited") + " range, to full-range RGB";
}

bool VideoReader::Read(VideoFrame& frame) {
  Impl& d = *impl_;
  for (;;) {
    if (!d.Decode()) return false;
    const std::int64_t pts = d.decoded->best_effort_timestamp;
    // A seek lands on an earlier key frame, and the frames from there to the target must be
    // decoded but not shown. A frame without a timestamp cannot be compared and ends the skipping.
    if (d.skipBefore != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts < d.skipBefore) {
      av_frame_unref(d.decoded.get());
      continue;
    }
    if (d.skipBefore != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE) {
      // The frame's place in the video, counted from its time.
      d.next = std::llround((pts - d.startPts) * av_q2d(d.Stream()->time_base) * FrameRate().Value());
    }
    d.skipBefore = AV_NOPTS_VALUE;
    d.Convert(d.decoded.get(), frame);
    av_frame_unref(d.decoded.get());
    // Raised only after Convert, which uses `next` as the index of this frame and in its error
    // messages.
    ++d.next;
    return true;
  }
}

void VideoReader::SetSoundSink(std::function<void(AVPacket*)> sink) { impl_->soundSink = std::move(sink); }

void VideoReader::Seek(double seconds) {
  Impl& d = *impl_;
  const AVStream* st = d.Stream();
  // With a time base of 1/1000 and a start of 0, 2.5 s becomes 2500. Negative times go to the
  // start.
  const std::int64_t target =
      d.startPts + static_cast<std::int64_t>(std::max(0.0, seconds) / av_q2d(st->time_base));
  const int r = av_seek_frame(d.format, d.stream, target, AVSEEK_FLAG_BACKWARD);
  if (r < 0) throw VideoError(d.path, "Cannot seek in the video: " + AvMessage(r));
  // Drops the frames still held from the old place and lets a decoder that has reached its end
  // take packets again; `flushed` must be reset with it.
  avcodec_flush_buffers(d.decoder.get());
  d.flushed = false;
  d.skipBefore = target;
}

AVFormatContext* VideoReader::Format() const { return impl_->format; }
int VideoReader::VideoStream() const { return impl_->stream; }

bool IsVideoFileName(const std::string& path) {
  // Searching for the slash as well keeps a dot in a folder's name from counting:
  // "clips.mp4/readme" stops at the slash and is no video, while "Film.MKV" is.
  const std::size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return false;
  std::string ext = path.substr(dot + 1);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes outside ASCII can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known :
       {"mp4", "m4v", "mkv", "mov", "avi", "webm", "ts", "mts", "m2ts", "mpg", "mpeg", "wmv", "flv"})
    if (ext == known) return true;
  return false;
}

Picture FirstVideoFrame(const std::string& path) {
  VideoReader reader(path);
  VideoFrame frame;
  if (!reader.Read(frame)) throw VideoError(path, "The video has no frames");
  // A member of a local is not moved by a plain return, so without std::move the whole picture
  // would be copied.
  return std::move(frame.Pixels);
}

}  // namespace vyrn
