/*
 * Pulls sound out of a video on demand. Read copies from a buffer of converted samples; when that
 * is used up, Refill drives demuxer, decoder and resampler until one more decoded frame has gone
 * through. Seek moves the demuxer, empties decoder and buffer, and leaves a time for Refill to
 * trim to. Nothing here locks, so calls from several threads must be kept apart by the caller.
 */
#include "video/SoundDecoder.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "video/FfmpegDetail.h"
#include "video/VideoError.h"

namespace vyrn {

using namespace detail;

struct SoundDecoder::Impl {
  std::string path;
  AVFormatContext* format = nullptr;
  int stream = -1;
  int rate = 48000, channels = 2;
  CodecPtr decoder;
  SwrContext* resampler = nullptr;
  PacketPtr packet = NewPacket();
  FramePtr decoded = NewFrame();
  std::vector<std::int16_t> pending;  // converted samples not yet read
  // Counted in single samples, not frames, and kept a multiple of channels, since Read divides
  // what is left by it.
  std::size_t pendingAt = 0;
  double skipUntil = -1;  // after a seek: samples before this time are dropped
  bool ended = false;

  // Also runs when the constructor throws halfway, as impl_ is complete by then, so either pointer
  // may still be null.
  ~Impl() {
    swr_free(&resampler);
    if (format) avformat_close_input(&format);
  }

  // Decodes the next frame of sound into `pending`; false at the end.
  bool Refill() {
    // The decoder is asked first and fed only when it reports EAGAIN, because one packet can yield
    // several frames or none.
    for (;;) {
      const int got = avcodec_receive_frame(decoder.get(), decoded.get());
      if (got == 0) break;
      if (got == AVERROR_EOF) return false;
      if (got != AVERROR(EAGAIN)) throw VideoError(path, "The sound stream is broken: " + AvMessage(got));
      const int read = av_read_frame(format, packet.get());
      if (read < 0) {
        // A failed read, the end of the file included, sends the null packet that starts draining:
        // the decoder gives up the frames it still holds, then reports AVERROR_EOF.
        avcodec_send_packet(decoder.get(), nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
    }
    AVFrame* f = decoded.get();
    // Made at the first decoded frame, whose own layout, format and rate describe the input.
    if (!resampler) {
      AVChannelLayout out;
      av_channel_layout_default(&out, channels);
      const int r = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, rate, &f->ch_layout,
                                        static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      if (r < 0 || swr_init(resampler) < 0)
        throw VideoError(path, "Its sound cannot be converted for playing");
    }
    // An upper bound per channel, so the buffer is sized for it first and cut to the count really
    // made afterwards.
    const int room = swr_get_out_samples(resampler, f->nb_samples);
    pending.resize(static_cast<std::size_t>(std::max(room, 0)) * channels);
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(pending.data());
    const int made =
        swr_convert(resampler, &out, room, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
    pending.resize(static_cast<std::size_t>(std::max(made, 0)) * channels);
    pendingAt = 0;
    if (skipUntil >= 0 && f->pts != AV_NOPTS_VALUE) {
      // Drop what lies before the time sought.
      const double start = f->pts * av_q2d(format->streams[stream]->time_base);
      const double before = skipUntil - start;
      // With 2 s sought, a frame starting at 1.984375 s and 48000 Hz stereo, 750 frames are passed
      // over, so pendingAt is 1500. Truncating before multiplying by channels keeps it on a frame
      // boundary.
      if (before > 0)
        pendingAt = std::min(pending.size(), static_cast<std::size_t>(before * rate) * channels);
      skipUntil = -1;
    }
    av_frame_unref(decoded.get());
    return true;
  }
};

SoundDecoder::SoundDecoder(const std::string& path, int rate, int channels)
    : impl_(std::make_unique<Impl>()) {
  QuietVideoLibraries();
  Impl& d = *impl_;
  d.path = path;
  d.rate = rate;
  d.channels = channels;
  if (avformat_open_input(&d.format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(d.format, nullptr) < 0)
    throw VideoError(path, "Cannot read the video's sound");
  const AVCodec* codec = nullptr;
  d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (d.stream < 0 || !codec) {
    // No decodable sound is not an error: -1 makes HasSound false, Read give 0 and Seek do
    // nothing.
    d.stream = -1;
    return;
  }
  // Spares the demuxer from returning the other streams' packets, the picture's above all.
  for (unsigned i = 0; i < d.format->nb_streams; ++i)
    if (static_cast<int>(i) != d.stream) d.format->streams[i]->discard = AVDISCARD_ALL;
  d.decoder.reset(avcodec_alloc_context3(codec));
  if (!d.decoder) throw std::bad_alloc();
  avcodec_parameters_to_context(d.decoder.get(), d.format->streams[d.stream]->codecpar);
  d.decoder->pkt_timebase = d.format->streams[d.stream]->time_base;
  if (avcodec_open2(d.decoder.get(), codec, nullptr) < 0) throw VideoError(path, "Cannot decode its sound");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
SoundDecoder::~SoundDecoder() = default;

bool SoundDecoder::HasSound() const { return impl_->stream >= 0; }

int SoundDecoder::Read(std::int16_t* out, int frames) {
  Impl& d = *impl_;
  if (d.stream < 0) return 0;
  int given = 0;
  while (given < frames) {
    if (d.pendingAt >= d.pending.size()) {
      // Once set, ended keeps later reads from asking the drained decoder again, until Seek clears
      // it. A refill may leave nothing to read, hence the fresh test of the buffer.
      if (d.ended || !d.Refill()) {
        d.ended = true;
        break;
      }
      continue;
    }
    const std::size_t take = std::min<std::size_t>((d.pending.size() - d.pendingAt) / d.channels,
                                                   static_cast<std::size_t>(frames - given));
    std::memcpy(out + static_cast<std::size_t>(given) * d.channels, d.pending.data() + d.pendingAt,
                take * d.channels * sizeof(std::int16_t));
    d.pendingAt += take * d.channels;
    given += static_cast<int>(take);
  }
  return given;
}

void SoundDecoder::Seek(double seconds) {
  Impl& d = *impl_;
  if (d.stream < 0) return;
  const AVStream* st = d.format->streams[d.stream];
  const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  // In the stream's time base: 2 s at 1/1000 with a start time of 500 gives 2500. The backward
  // flag prefers a point at or before it.
  const std::int64_t target =
      start + static_cast<std::int64_t>(std::max(0.0, seconds) / av_q2d(st->time_base));
  av_seek_frame(d.format, d.stream, target, AVSEEK_FLAG_BACKWARD);
  // Besides dropping frames of the old position, this ends draining, without which a seek after
  // the end would yield no more sound.
  avcodec_flush_buffers(d.decoder.get());
  d.pending.clear();
  d.pendingAt = 0;
  d.ended = false;
  d.skipUntil = seconds;
}

}  // namespace vyrn
