#pragma once
// Photos held in memory for the engine's tests, handed out by path.
#include <map>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Picture.h"
#include "interlace/Interlace.h"

namespace vyrn::test {

// Everything a merge leaves behind, error included, so two runs can be compared whole. `work`
// starts as a small picture of distinct bytes, so that what a failed run leaves in it (cut,
// extended, or a photo's canvas) is compared too. A photo's failure is written "photo I:
// message", so runs must also agree on which photo failed.
struct Outcome {
  Picture work;
  std::vector<Picture> strips;
  std::vector<int> progress;
  std::string error;
};

inline Outcome RunMerge(const std::vector<std::string>& paths, const InterlaceParams& params,
                        const PhotoLoader& loader, const InterlaceOptions& options) {
  Outcome o;
  o.work = Picture(3, 2);
  for (std::size_t i = 0; i < o.work.ByteCount(); ++i) o.work.Data()[i] = static_cast<std::uint8_t>(7 + 13 * i);
  try {
    Interlace(paths, params, o.work, o.strips, [&](int p) { o.progress.push_back(p); }, loader, options);
  } catch (const PhotoError& e) {
    o.error = "photo " + std::to_string(e.Index) + ": " + e.what();
  } catch (const Error& e) {
    o.error = e.what();
  }
  return o;
}

// A read-only map from path to picture; safe to call from several threads. A path it does not
// hold fails the way a missing file would.
class MemoryPhotos {
 public:
  std::string Add(Picture picture) {
    const std::string path = "photo" + std::to_string(photos_.size()) + ".bmp";
    photos_[path] = std::move(picture);
    return path;
  }
  PhotoLoader Loader() const {
    return [this](const std::string& path, Picture& target) {
      const auto it = photos_.find(path);
      if (it == photos_.end()) throw Error("Cannot open " + path);
      target = it->second;
    };
  }

 private:
  std::map<std::string, Picture> photos_;
};

// A picture whose every row holds at column q the colour red 100k + 10q + 1, green 100k + 10q + 2,
// blue 100k + 10q + 3 (bytes wrap past 255). Used uncropped at the strip's own size it becomes
// strip k unchanged, so an output byte tells which view and column it came from.
inline Picture EncodedView(int k, int width, int height) {
  Picture p(width, height);
  for (int y = 0; y < height; ++y)
    for (int q = 0; q < width; ++q) {
      std::uint8_t* px = p.Row(y) + 3 * q;
      px[2] = static_cast<std::uint8_t>(100 * k + 10 * q + 1);
      px[1] = static_cast<std::uint8_t>(100 * k + 10 * q + 2);
      px[0] = static_cast<std::uint8_t>(100 * k + 10 * q + 3);
    }
  return p;
}

// N encoded views sized as the strips of a W x H merge, and parameters that crop them whole.
struct EncodedMerge {
  MemoryPhotos photos;
  std::vector<std::string> paths;
  InterlaceParams params;

  EncodedMerge(int n, int W, int H, int P, std::int64_t A) {
    const int stripWidth = ComputeStripWidth(W, n);
    for (int k = 0; k < n; ++k) paths.push_back(photos.Add(EncodedView(k, stripWidth, H)));
    params.CropWidth = stripWidth;
    params.CropHeight = H;
    params.W = W;
    params.H = H;
    params.P = P;
    params.A = A;
  }
};

}  // namespace vyrn::test
