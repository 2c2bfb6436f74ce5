#pragma once
// The sound of a video for playing beside its picture: its first sound stream decoded and
// converted to interleaved 16-bit samples at the rate and channel count the caller's device
// wants. Errors throw VideoError naming the file; a video without sound has none to give.
#include <cstdint>
#include <memory>
#include <string>

namespace vyrn {

class SoundDecoder {
 public:
  SoundDecoder(const std::string& path, int rate, int channels);
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  bool HasSound() const;
  // Up to `frames` frames of samples (a frame: one sample per channel) into `out`; fewer only at
  // the end of the sound. Returns the frames given.
  int Read(std::int16_t* out, int frames);
  // The next Read starts at `seconds` from the start of the video.
  void Seek(double seconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vyrn
