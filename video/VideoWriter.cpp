/*
 * Encodes pictures into a container through FFmpeg, or stores them as numbered PNG files, behind
 * one interface. The constructor prepares either a FrameFolder or, through Open, the encoder and
 * output streams. Begin, run by the first write, creates the output file and writes the header,
 * which fixes the list of streams. After that, encoded video, copied sound and generated PCM meet
 * in Mux, and their bytes leave through the callbacks into the AtomicFile. Finish drains the
 * encoder, then writes the trailer, then flushes the buffer; Commit runs Finish before renaming.
 */
#include "video/VideoWriter.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "output/AtomicFile.h"
#include "output/PngWriter.h"
#include "video/FfmpegDetail.h"
#include "video/VideoError.h"

namespace vyrn {
namespace {

using namespace detail;

bool EndsWith(const std::string& s, const std::string& end) {
  // The size test comes first because the unsigned subtraction would wrap for a string shorter
  // than the ending.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool IsFolder(const std::string& path) {
  // stat follows links, so a link to a folder counts as one; a path that does not exist gives
  // false.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The folder of PNG frames, filled under a temporary name beside the target and renamed into
// place; a target folder that exists must be empty (its files are not ours to replace).
class FrameFolder {
 public:
  // Trailing slashes go first so that the temporary folder lands beside the target and not inside
  // it: "out/" becomes "out", then "out.XXXXXX". A lone "/" is kept.
  explicit FrameFolder(const std::string& target) : target_(target) {
    while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
    if (IsFolder(target_)) {
      DIR* dir = ::opendir(target_.c_str());
      // A folder that cannot be opened counts as not empty, so it is refused too.
      bool empty = dir != nullptr;
      while (dir && empty)
        if (const dirent* e = ::readdir(dir))
          empty = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
        else
          break;
      if (dir) ::closedir(dir);
      if (!empty) throw Error("The folder is not empty; the frames need a new or empty folder");
    }
    // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated buffer.
    // Staying in the same parent folder lets Commit use a plain rename.
    std::vector<char> pattern(target_.begin(), target_.end());
    for (char c : std::string(".XXXXXX")) pattern.push_back(c);
    pattern.push_back('\0');
    if (!::mkdtemp(pattern.data())) throw Error(CannotCreateFileMessage(target, std::strerror(errno)));
    temp_ = pattern.data();
  }
  ~FrameFolder() {
    if (committed_) return;
    // rmdir removes only an empty folder, so the frames listed in files_ have to be unlinked
    // first.
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir(temp_.c_str());
  }
  void Write(const Picture& picture) {
    // The number follows from the names recorded so far: with none, "1" is padded to "000001".
    // From 1000000 on the padding is skipped, as 6 minus the length would wrap.
    std::string number = std::to_string(files_.size() + 1);
    if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
    const std::string name = temp_ + "/frame-" + number + ".png";
    AtomicFile file(name);
    // Recorded before the file is committed, so the destructor knows of every frame that may
    // exist; unlinking one that never appeared does no harm.
    files_.push_back(name);
    WritePng(picture, file);
    file.Commit();
  }
  // rmdir refuses a folder that has gained files since the constructor looked, and the rename then
  // fails as well, leaving them in place. committed_ is set last, so after a failed rename the
  // destructor still clears the temporary folder.
  void Commit() {
    if (IsFolder(target_)) ::rmdir(target_.c_str());  // empty, checked above
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
      throw Error(CannotCreateFileMessage(target_, std::strerror(errno)));
    committed_ = true;
  }

 private:
  std::string target_, temp_;
  std::vector<std::string> files_;
  bool committed_ = false;
};

// FFmpeg's output through an AtomicFile: seekable, so that the containers can fill in their
// headers and indexes at the end. A failure keeps the system's reason (a full disk, say) for the
// message, as FFmpeg only hears that the write failed.
struct FileOutput {
  // Empty until Begin, so setting up the encoder creates no file.
  std::optional<AtomicFile> file;
  std::string failure;
};

int WriteCallback(void* opaque, std::uint8_t* data, int size) {
  auto* out = static_cast<FileOutput*>(opaque);
  // The caller is C code, through which an exception must not unwind; it becomes an error code
  // here, and the first message is kept for Failed.
  try {
    out->file->Write(data, static_cast<std::size_t>(size));
    return size;
  } catch (const std::exception& e) {
    if (out->failure.empty()) out->failure = e.what();
    return AVERROR(EIO);
  }
}

std::int64_t SeekCallback(void* opaque, std::int64_t offset, int whence) {
  // With AVSEEK_SIZE FFmpeg asks for the file's size and not for a move; the error says that this
  // is not supported.
  if (whence & AVSEEK_SIZE) return AVERROR(ENOSYS);
  auto* out = static_cast<FileOutput*>(opaque);
  try {
    // AVSEEK_FORCE is only a hint mixed into whence; without it a plain SEEK_SET, SEEK_CUR or
    // SEEK_END remains.
    return out->file->Seek(offset, whence & ~AVSEEK_FORCE);
  } catch (const std::exception& e) {
    if (out->failure.empty()) out->failure = e.what();
    return AVERROR(EIO);
  }
}

}  // namespace

// The folder test precedes the extensions, so an existing folder called "clip.mkv" gets PNG
// frames. A folder that does not exist yet is recognised only by its final slash. Extensions match
// in any case, and an empty path throws.
VideoOutputKind OutputKindOf(const std::string& path) {
  if (!path.empty() && (path.back() == '/' || IsFolder(path))) return VideoOutputKind::PngFolder;
  const std::string lower = Lower(path);
  if (EndsWith(lower, ".mkv")) return VideoOutputKind::Ffv1Matroska;
  if (EndsWith(lower, ".mp4")) return VideoOutputKind::H264Mp4;
  throw Error("The output \"" + path +
              "\" is neither .mkv (FFV1, lossless), .mp4 (H.264 RGB) nor a folder DIR/ for PNG frames");
}

struct VideoWriter::Impl {
  std::string path;
  VideoOutputSettings settings;
  // Not owned: the reader must stay alive as long as WriteSound is called, which looks up its
  // streams' time bases.
  const VideoReader* sound = nullptr;
  std::optional<FrameFolder> folder;
  FileOutput output;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  CodecPtr encoder;
  AVStream* video = nullptr;
  // For an input of video, sound and subtitles this holds -1, 1, -1, as the output's video stream
  // is created first and takes index 0.
  std::vector<int> soundStreams;  // output stream of each input stream, -1 if none
  AVStream* pcm = nullptr;
  // Samples per channel written so far, from which the next PCM timestamp is computed.
  std::int64_t pcmSamples = 0;
  FramePtr frame = NewFrame();
  PacketPtr packet = NewPacket();
  bool begun = false, finished = false;

  // The format context does not own a custom io, so both are freed here. The buffer is taken from
  // io->buffer because FFmpeg may have replaced the one allocated in Begin. Nothing is flushed, so
  // an abandoned writer sends no further bytes.
  ~Impl() {
    if (format) {
      if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
      }
      avformat_free_context(format);
    }
  }

  // A reason stored by the callbacks wins over FFmpeg's code, which would only report an I/O
  // error; without either, the message is `what` alone.
  VideoError Failed(const std::string& what, int code = 0) const {
    if (!output.failure.empty()) return VideoError(path, what + ": " + output.failure);
    return VideoError(path, code ? what + ": " + AvMessage(code) : what);
  }

  void Open() {
    const bool mp4 = settings.Kind == VideoOutputKind::H264Mp4;
    int r = avformat_alloc_output_context2(&format, nullptr, mp4 ? "mp4" : "matroska", nullptr);
    if (r < 0 || !format) throw Failed("Cannot set up the container", r);
    const AVCodec* codec =
        mp4 ? avcodec_find_encoder_by_name("libx264rgb") : avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!codec)
      throw Failed(mp4 ? "This FFmpeg has no libx264rgb encoder" : "This FFmpeg has no FFV1 encoder");
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) throw std::bad_alloc();
    AVCodecContext* e = encoder.get();
    e->width = settings.Width;
    e->height = settings.Height;
    e->time_base = {settings.TimeBase.Num, settings.TimeBase.Den};
    e->framerate = {settings.FrameRate.Num, settings.FrameRate.Den};
    e->sample_aspect_ratio = {1, 1};
    // BGR24 has three bytes a pixel, so WriteFrame can copy whole rows; BGR0 has a fourth, unused
    // byte that WriteFrame sets to zero.
    e->pix_fmt = mp4 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    e->color_range = AVCOL_RANGE_JPEG;
    // Zero lets FFmpeg choose the number of threads.
    e->thread_count = 0;
    // Containers with this flag keep the codec's setup data in their own header instead of in the
    // packets. The encoder must know before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (mp4) {
      av_dict_set_int(&options, "crf", settings.Crf, 0);
      av_dict_set(&options, "preset", "medium", 0);
    } else {
      // Version 3 cuts every frame into slices that the encoder's threads code at once, and
      // checks each slice on reading.
      av_dict_set(&options, "level", "3", 0);
      av_dict_set(&options, "slices", "16", 0);
      av_dict_set(&options, "slicecrc", "1", 0);
      e->thread_type = FF_THREAD_SLICE;
      // Every frame is a key frame and decodes without its neighbours.
      e->gop_size = 1;
    }
    r = avcodec_open2(e, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
    // result is tested, on failure too.
    av_dict_free(&options);
    if (r < 0) throw Failed("Cannot start the video encoder", r);
    video = avformat_new_stream(format, nullptr);
    if (!video) throw std::bad_alloc();
    // Copied only after opening, when the encoder has filled in its setup data.
    avcodec_parameters_from_context(video->codecpar, e);
    // A wish only: writing the header may replace the stream's time base, so packets are rescaled
    // later.
    video->time_base = e->time_base;
    video->avg_frame_rate = e->framerate;
    video->r_frame_rate = e->framerate;
    if (sound) CopySoundStreams();
  }

  void CopySoundStreams() {
    const AVFormatContext* in = sound->Format();
    soundStreams.assign(in->nb_streams, -1);
    av_dict_copy(&format->metadata, in->metadata, 0);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
      const AVStream* s = in->streams[i];
      if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      // 1 means that the container can hold the codec; both 0 (no) and a negative answer (not
      // known) are refused here, before any file is created.
      if (avformat_query_codec(format->oformat, s->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        throw Failed(std::string("Its sound (") + avcodec_get_name(s->codecpar->codec_id) +
                     ") cannot be copied into this kind of file; write .mkv instead");
      AVStream* o = avformat_new_stream(format, nullptr);
      if (!o) throw std::bad_alloc();
      avcodec_parameters_copy(o->codecpar, s->codecpar);
      // The tag belongs to the source container; zero lets the new one choose its own.
      o->codecpar->codec_tag = 0;
      o->time_base = s->time_base;
      o->disposition = s->disposition;
      av_dict_copy(&o->metadata, s->metadata, 0);
      soundStreams[i] = o->index;
    }
  }

  // Runs once, at the first write or at Finish. Waiting until then leaves AddPcmSound time to add
  // its stream, as none can be added after the header.
  void Begin() {
    if (begun) return;
    begun = true;
    if (folder) return;
    output.file.emplace(path);
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    if (!buffer) throw std::bad_alloc();
    // A pipe or a socket cannot go back: the container is then written as a stream, without the
    // headers it would fill in afterwards, rather than failing at the end.
    bool seekable = true;
    if (output.file->InPlace()) {
      try {
        output.file->Seek(0, SEEK_CUR);
      } catch (const std::exception&) {
        seekable = false;
      }
    }
    // FFmpeg keeps the address of `output`, which stays put because Impl lives on the heap. The
    // buffer passes to io only on success, so the failure branch frees it.
    io = avio_alloc_context(buffer, kBuffer, 1, &output, nullptr, WriteCallback, seekable ? SeekCallback : nullptr);
    if (!io) {
      av_free(buffer);
      throw std::bad_alloc();
    }
    format->pb = io;
    const int r = avformat_write_header(format, nullptr);
    if (r < 0) throw Failed("Cannot write the video", r);
  }

  // av_interleaved_write_frame orders the packets of all streams by decoding time, holding some
  // back as needed. It takes over the packet's reference and leaves the packet blank, so Drain can
  // use the same one again.
  void Mux(AVPacket* p) {
    const int r = av_interleaved_write_frame(format, p);
    if (r < 0) throw Failed("Cannot write the video", r);
  }

  // Every packet the encoder has ready (all that remain after the end was sent).
  void Drain() {
    for (;;) {
      const int r = avcodec_receive_packet(encoder.get(), packet.get());
      // EAGAIN means that the encoder wants another frame first, EOF that it has been emptied
      // after the end was sent.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) throw Failed("The video encoder failed", r);
      // With a time base of 1/25 and a stream counted in milliseconds, pts 3 becomes 120.
      av_packet_rescale_ts(packet.get(), encoder->time_base, video->time_base);
      packet->stream_index = video->index;
      Mux(packet.get());
    }
  }
};

VideoWriter::VideoWriter(const std::string& path, const VideoOutputSettings& settings,
                         const VideoReader* sound)
    : impl_(std::make_unique<Impl>()) {
  QuietVideoLibraries();
  Impl& d = *impl_;
  d.path = path;
  d.settings = settings;
  d.sound = sound;
  try {
    CheckPictureSize(settings.Width, settings.Height, "A video frame");
    if (settings.Width <= 0 || settings.Height <= 0)
      throw Error("A video needs frames of at least 1 x 1 pixels");
    if (settings.Kind == VideoOutputKind::PngFolder)
      d.folder.emplace(path);
    else
      d.Open();
  } catch (const VideoError&) {
    // A VideoError already names the output and passes unchanged; any other Error gets the path
    // added below.
    throw;
  } catch (const Error& e) {
    throw VideoError(path, e.what());
  }
}

VideoWriter::~VideoWriter() = default;

bool VideoWriter::KeepsSound() const { return !impl_->folder; }

void VideoWriter::AddPcmSound(int rate, int channels) {
  Impl& d = *impl_;
  // Ignored for a folder, and once the header is written, when the list of streams is closed.
  if (d.folder || d.begun) return;
  d.pcm = avformat_new_stream(d.format, nullptr);
  if (!d.pcm) throw std::bad_alloc();
  AVCodecParameters* p = d.pcm->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = AV_CODEC_ID_PCM_S16LE;
  p->sample_rate = rate;
  av_channel_layout_default(&p->ch_layout, channels);
  p->format = AV_SAMPLE_FMT_S16;
  p->bits_per_coded_sample = 16;
  // Bytes for one sample of every channel: 4 for stereo. The bit rate below is computed in 64
  // bits; stereo at 48000 gives 1536000.
  p->block_align = 2 * channels;
  p->bit_rate = std::int64_t{16} * channels * rate;
  d.pcm->time_base = {1, rate};
}

// `frames` counts samples per channel, so 1024 stereo frames are 4096 bytes. Without a stream from
// AddPcmSound the call does nothing.
void VideoWriter::WritePcm(const std::int16_t* samples, int frames) {
  Impl& d = *impl_;
  if (!d.pcm || frames <= 0) return;
  d.Begin();
  const int bytes = frames * d.pcm->codecpar->block_align;
  PacketPtr p = NewPacket();
  if (av_new_packet(p.get(), bytes) < 0) throw std::bad_alloc();
  std::memcpy(p->data, samples, static_cast<std::size_t>(bytes));
  p->stream_index = d.pcm->index;
  // The start comes from the running total and not from adding up rounded durations. At 48000 a
  // second in a millisecond time base, 1024 samples last 21, yet the third block starts at 2048
  // samples, which is 43 and not 42.
  p->pts = p->dts = av_rescale_q(d.pcmSamples, {1, d.pcm->codecpar->sample_rate}, d.pcm->time_base);
  p->duration = av_rescale_q(frames, {1, d.pcm->codecpar->sample_rate}, d.pcm->time_base);
  d.pcmSamples += frames;
  d.Mux(p.get());
}

// For a folder, pts is unused and the picture's size is not compared with the settings; frames are
// numbered in the order of the calls.
void VideoWriter::WriteFrame(const Picture& picture, std::int64_t pts) {
  Impl& d = *impl_;
  try {
    d.Begin();
    if (d.folder) {
      d.folder->Write(picture);
      return;
    }
    if (picture.Width() != d.settings.Width || picture.Height() != d.settings.Height)
      throw Error("A frame of " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
                  " pixels for a video of " + std::to_string(d.settings.Width) + " x " +
                  std::to_string(d.settings.Height));
    // One frame's memory for the whole video; an encoder still holding the last one gets a new.
    AVFrame* f = d.frame.get();
    // True only for the first frame; later calls keep this buffer.
    if (!f->buf[0]) {
      f->format = d.encoder->pix_fmt;
      f->width = d.settings.Width;
      f->height = d.settings.Height;
      if (av_frame_get_buffer(f, 0) < 0) throw std::bad_alloc();
    }
    if (av_frame_make_writable(f) < 0) throw std::bad_alloc();
    const bool four = d.encoder->pix_fmt == AV_PIX_FMT_BGR0;
    const std::int32_t w = picture.Width();
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
      const std::uint8_t* in = picture.Row(y);
      // Rows in FFmpeg's frame may be padded, so each starts at a multiple of linesize and not of
      // the pixel width.
      std::uint8_t* out = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
      if (!four) {
        std::memcpy(out, in, picture.RowBytes());
        continue;
      }
      // Four bytes read for each pixel but the last, whose fourth would lie past the row.
      std::int32_t x = 0;
      // With w = 3, pixels 0 and 1 are read as bytes 0-3 and 3-6; a third read at byte 6 would
      // touch byte 9, past the 9-byte row, so the last pixel goes byte by byte.
      for (; x + 1 < w; ++x) {
        std::uint32_t v;
        std::memcpy(&v, in + 3 * x, 4);
        // Clears the fourth byte in memory, which belongs to the next pixel: the highest byte of v
        // on a little-endian machine, the lowest on a big-endian one.
        v &= std::endian::native == std::endian::little ? 0x00ffffffu : 0xffffff00u;
        std::memcpy(out + 4 * x, &v, 4);
      }
      for (; x < w; ++x) {
        out[4 * x] = in[3 * x], out[4 * x + 1] = in[3 * x + 1], out[4 * x + 2] = in[3 * x + 2],
                out[4 * x + 3] = 0;
      }
    }
    f->pts = pts;
    const int r = avcodec_send_frame(d.encoder.get(), f);
    if (r < 0) throw d.Failed("The video encoder failed", r);
    // Often yields nothing for the first frames, as the encoder may hold several before giving a
    // packet.
    d.Drain();
  } catch (const VideoError&) {
    throw;
  } catch (const Error& e) {
    throw VideoError(d.path, e.what());
  }
}

void VideoWriter::WriteSound(const AVPacket* packet) {
  Impl& d = *impl_;
  if (d.folder || !d.sound) return;
  const int in = packet->stream_index;
  // Drops packets of streams that are not copied, such as the video itself, and of indexes the
  // input did not have when the writer was opened.
  if (in < 0 || in >= static_cast<int>(d.soundStreams.size()) || d.soundStreams[in] < 0) return;
  d.Begin();
  // A new reference to the same data: the timestamps and index changed below are the clone's, and
  // the caller's packet stays as it was.
  PacketPtr p(av_packet_clone(packet));
  if (!p) throw std::bad_alloc();
  AVStream* out = d.format->streams[d.soundStreams[in]];
  av_packet_rescale_ts(p.get(), d.sound->Format()->streams[in]->time_base, out->time_base);
  p->stream_index = out->index;
  // The byte position was that in the source file; -1 marks it unknown.
  p->pos = -1;
  d.Mux(p.get());
}

void VideoWriter::Finish() {
  Impl& d = *impl_;
  // The encoder accepts the end only once, so a second call, such as the one from Commit, must
  // return here.
  if (d.finished) return;
  try {
    // Writes the header even if no frame came, as the trailer needs one before it.
    d.Begin();
    if (!d.folder) {
      // A null frame announces the end; Drain then collects the packets still held back, which
      // must be muxed before the trailer.
      int r = avcodec_send_frame(d.encoder.get(), nullptr);
      if (r < 0) throw d.Failed("The video encoder failed", r);
      d.Drain();
      r = av_write_trailer(d.format);
      if (r < 0) throw d.Failed("Cannot write the video", r);
      // The last bytes may still sit in io's buffer. Flushing returns no result, so a failed write
      // shows only in io->error, tested before the file is finished.
      avio_flush(d.io);
      if (d.io->error < 0) throw d.Failed("Cannot write the video", d.io->error);
      d.output.file->Finish();
    }
    d.finished = true;
  } catch (const VideoError&) {
    throw;
  } catch (const Error& e) {
    throw VideoError(d.path, e.what());
  }
}

void VideoWriter::Commit() {
  Impl& d = *impl_;
  // Outside the try block because Finish already turns its errors into VideoError; if it throws,
  // nothing is renamed.
  Finish();
  try {
    if (d.folder)
      d.folder->Commit();
    else
      d.output.file->Commit();
  } catch (const Error& e) {
    throw VideoError(d.path, e.what());
  }
}

}  // namespace vyrn
