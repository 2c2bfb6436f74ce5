// Stage 1: every photo, cropped, squeezed into a StripWidth x H view strip.
//
// The part of the crop rectangle that lies outside a photo is black for every photo: the canvas
// is cleared before each copy, so a strip never shows another view, an earlier run or stale
// memory.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/Error.h"
#include "interlace/EngineDetail.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"

namespace vyrn::detail {
namespace {

// Copies `photo` onto `canvas` with its top-left corner at (-cropLeft, -cropTop), clipped.
void CopyPhotoOntoCanvas(const Picture& photo, std::int32_t cropLeft, std::int32_t cropTop, Picture& canvas) {
  const std::int64_t x0 = std::max<std::int64_t>(0, -std::int64_t{cropLeft});
  const std::int64_t x1 = std::min<std::int64_t>(canvas.Width(), std::int64_t{photo.Width()} - cropLeft);
  if (x1 <= x0) return;
  for (std::int32_t y = 0; y < canvas.Height(); ++y) {
    const std::int64_t py = std::int64_t{y} + cropTop;
    if (py < 0 || py >= photo.Height()) continue;
    std::memcpy(canvas.Row(y) + x0 * 3, photo.Row(static_cast<std::int32_t>(py)) + (x0 + cropLeft) * 3,
                static_cast<std::size_t>(x1 - x0) * 3);
  }
}

void StretchNearest(const Picture& src, const std::vector<std::int32_t>& xs,
                    const std::vector<std::int32_t>& ys, Picture& dst) {
  for (std::int32_t y = 0; y < dst.Height(); ++y) {
    const std::uint8_t* in = src.Row(ys[y]);
    std::uint8_t* out = dst.Row(y);
    for (std::int32_t x = 0; x < dst.Width(); ++x) std::memcpy(out + 3 * x, in + 3 * xs[x], 3);
  }
}

bool CanSample(const StripJob& job) { return job.CropWidth > 0 && job.CropHeight > 0; }

// The strip of one photo without the canvas: strip pixel (x, y) is canvas pixel (xs[x], ys[y]),
// which is photo pixel (xs[x] + CropLeft, ys[y] + CropTop) where that lies inside the photo and
// black elsewhere, exactly what the canvas would hold.
Picture StripFromPhoto(const StripJob& job, const Picture& photo, const std::vector<std::int32_t>& xs,
                       const std::vector<std::int32_t>& ys) {
  Picture strip(job.StripWidth, job.H);
  if (!CanSample(job) || photo.Empty()) return strip;
  std::vector<std::int64_t> from(static_cast<std::size_t>(job.StripWidth), -1);  // photo byte, or -1
  bool any = false;
  for (std::int32_t x = 0; x < job.StripWidth; ++x) {
    const std::int64_t px = std::int64_t{xs[x]} + job.CropLeft;
    if (px >= 0 && px < photo.Width()) from[x] = px * 3, any = true;
  }
  if (!any) return strip;
  for (std::int32_t y = 0; y < job.H; ++y) {
    const std::int64_t py = std::int64_t{ys[y]} + job.CropTop;
    if (py < 0 || py >= photo.Height()) continue;
    const std::uint8_t* in = photo.Row(static_cast<std::int32_t>(py));
    std::uint8_t* out = strip.Row(y);
    for (std::int32_t x = 0; x < job.StripWidth; ++x)
      if (from[x] >= 0) std::memcpy(out + 3 * x, in + from[x], 3);
  }
  return strip;
}

// The same strip filled from the photo's rows as they are decoded, so that the photo is never
// held whole: the decoder is asked for the band of rows and columns the strip samples, and each
// row that arrives fills the strip rows sampled from it.
class StripSampler final : public PictureRowSink {
 public:
  StripSampler(const StripJob& job, const std::vector<std::int32_t>& xs, const std::vector<std::int32_t>& ys,
               Picture& strip)
      : job_(job), xs_(xs), ys_(ys), strip_(strip) {}

  Band Size(std::int32_t width, std::int32_t height) noexcept override {
    if (!CanSample(job_)) return {};
    // The indices never decrease, so the samples that fall inside the photo are one run of them.
    const auto inside = [](const std::vector<std::int32_t>& idx, std::int64_t offset, std::int64_t len,
                           std::int32_t& begin, std::int32_t& end) {
      const std::int32_t n = static_cast<std::int32_t>(idx.size());
      begin = 0;
      while (begin < n && idx[begin] + offset < 0) ++begin;
      end = begin;
      while (end < n && idx[end] + offset < len) ++end;
      return begin < end;
    };
    if (!inside(xs_, job_.CropLeft, width, x0_, x1_) || !inside(ys_, job_.CropTop, height, y0_, y1_))
      return {};
    sampling_ = true;
    next_ = y0_;
    Band band;
    band.left = static_cast<std::int32_t>(xs_[x0_] + std::int64_t{job_.CropLeft});
    band.width = static_cast<std::int32_t>(xs_[x1_ - 1] + std::int64_t{job_.CropLeft} + 1 - band.left);
    band.top = static_cast<std::int32_t>(ys_[y0_] + std::int64_t{job_.CropTop});
    band.height = static_cast<std::int32_t>(ys_[y1_ - 1] + std::int64_t{job_.CropTop} + 1 - band.top);
    // Where in a band row each sampled pixel starts (a band row is far below 2^31 bytes).
    from_.resize(static_cast<std::size_t>(x1_ - x0_));
    for (std::int32_t x = x0_; x < x1_; ++x)
      from_[x - x0_] = static_cast<std::int32_t>(3 * (xs_[x] + std::int64_t{job_.CropLeft} - band.left));
    wide_ = 0;
    while (from_[wide_] < from_.back()) ++wide_;
    contiguous_ = true;  // every pixel of the band row taken once, in order: one copy per row
    for (std::size_t x = 0; x < from_.size() && contiguous_; ++x)
      contiguous_ = from_[x] == static_cast<std::int32_t>(3 * x);
    return band;
  }

  void Row(std::int32_t y, const std::uint8_t* pixels) noexcept override {
    const std::int32_t first = next_;
    for (; next_ < y1_ && ys_[next_] + std::int64_t{job_.CropTop} == y; ++next_) {
      std::uint8_t* out = strip_.Row(next_) + 3 * std::size_t(x0_);
      const std::size_t count = from_.size();
      if (next_ > first) {  // a photo row sampled twice: the strip row above holds it already
        std::memcpy(out, strip_.Row(next_ - 1) + 3 * std::size_t(x0_), 3 * count);
        continue;
      }
      // Four bytes at a time, each store's spare byte overwritten by the next pixel, for the
      // pixels read from before the band row's last one; those from the last one exactly, as
      // neither row may be read or written past its end.
      if (contiguous_) {
        std::memcpy(out, pixels, 3 * count);
        continue;
      }
      std::size_t x = 0;
      for (; x < wide_; ++x) std::memcpy(out + 3 * x, pixels + from_[x], 4);
      for (; x < count; ++x) std::memcpy(out + 3 * x, pixels + from_[x], 3);
    }
  }

  std::vector<std::int32_t> ColumnsRead() const override {
    std::vector<std::int32_t> columns;
    for (const std::int32_t at : from_)
      if (columns.empty() || columns.back() != at / 3) columns.push_back(at / 3);
    return columns;
  }

  // The photo row of the next strip row to fill: rows between sampled ones need not be decoded.
  std::int32_t NextRow(std::int32_t) noexcept override {
    if (!sampling_ || next_ >= y1_) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(ys_[next_] + std::int64_t{job_.CropTop});
  }

  // Blackens every strip pixel that Row did not write: all of them when the photo gave no band,
  // otherwise the columns outside [x0_, x1_) and the rows outside [y0_, next_) (the rows are
  // written in order, so those written are one run).
  void ClearUnwritten() noexcept {
    if (strip_.Empty()) return;
    if (!sampling_) x0_ = x1_ = y0_ = next_ = 0;
    const std::size_t rowBytes = strip_.RowBytes();
    const std::size_t left = 3 * std::size_t(x0_), right = 3 * std::size_t(x1_);
    for (std::int32_t y = 0; y < strip_.Height(); ++y) {
      std::uint8_t* row = strip_.Row(y);
      if (y < y0_ || y >= next_ || left == right) {
        std::memset(row, 0, rowBytes);
        continue;
      }
      std::memset(row, 0, left);
      std::memset(row + right, 0, rowBytes - right);
    }
  }

 private:
  const StripJob& job_;
  const std::vector<std::int32_t>& xs_;
  const std::vector<std::int32_t>& ys_;
  Picture& strip_;
  std::int32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0, next_ = 0;
  std::vector<std::int32_t> from_;
  std::size_t wide_ = 0;  // from_[x] < from_.back() for x < wide_
  bool contiguous_ = false;
  bool sampling_ = false;  // Size gave the decoder a band to deliver
};

// Runs the load of photo `i`; a failure leaves it with the photo's place attached.
template <typename Load>
auto LoadingPhoto(std::int64_t i, Load&& load) {
  try {
    return load();
  } catch (const PhotoError&) {
    throw;
  } catch (const Error& e) {
    throw PhotoError(static_cast<std::size_t>(i), e.what(), e.Detail());
  }
}

}  // namespace

std::vector<std::int32_t> NearestIndices(std::int32_t srcLen, std::int32_t dstLen) {
  std::vector<std::int32_t> idx(static_cast<std::size_t>(std::max(dstLen, 0)));
  for (std::int32_t d = 0; d < dstLen; ++d)
    idx[d] = static_cast<std::int32_t>((2 * std::int64_t{d} + 1) * srcLen / (2 * std::int64_t{dstLen}));
  return idx;
}

void BuildStripsReference(const StripJob& job, Picture& canvas, std::vector<Picture>& strips) {
  const std::int64_t n = static_cast<std::int64_t>(job.photos->size());
  const auto xs = NearestIndices(job.CropWidth, job.StripWidth);
  const auto ys = NearestIndices(job.CropHeight, job.H);
  for (std::int64_t i = 0; i < n; ++i) {
    Picture photo;
    LoadingPhoto(i, [&] { (*job.load)((*job.photos)[i], photo); });
    canvas.Fill(0, 0, 0);
    CopyPhotoOntoCanvas(photo, job.CropLeft, job.CropTop, canvas);
    photo.Release();
    Picture strip(job.StripWidth, job.H);
    if (CanSample(job)) StretchNearest(canvas, xs, ys, strip);
    strips.push_back(std::move(strip));
    if (*job.progress) (*job.progress)(Stage1Position(i + 1, n));
  }
}

void CanvasAfterPhotos(const StripJob& job, std::size_t made, Picture& canvas) {
  if (made == 0) {
    canvas.Resize(job.CropWidth, job.CropHeight);
    return;
  }
  canvas.Reset(job.CropWidth, job.CropHeight);
  Picture photo;
  try {
    (*job.load)((*job.photos)[made - 1], photo);
  } catch (const Error&) {
    return;  // the file changed under the run; the run's own error is the one reported
  }
  CopyPhotoOntoCanvas(photo, job.CropLeft, job.CropTop, canvas);
}

void BuildStripsFast(const StripJob& job, int threads, std::vector<Picture>& strips,
                     const std::function<void()>& meanwhile) {
  const std::int64_t n = static_cast<std::int64_t>(job.photos->size());
  const auto xs = NearestIndices(job.CropWidth, job.StripWidth);
  const auto ys = NearestIndices(job.CropHeight, job.H);
  // `fileBytes` is one decoding thread's, lent to photo after photo.
  auto makeStrip = [&](std::int64_t i, FileBytes& fileBytes) {
    return LoadingPhoto(i, [&] {
      if (job.FromFiles) {
        // Not cleared first: the sampler writes the pixels sampled from the photo and clears
        // every other one (the crop outside the photo, rows the decoder never delivered).
        Picture strip = Picture::Unfilled(job.StripWidth, job.H);
        StripSampler sampler(job, xs, ys, strip);
        if (job.rows)
          (*job.rows)((*job.photos)[i], sampler, fileBytes);
        else
          VisitPhotoFileRows((*job.photos)[i], sampler, fileBytes);
        sampler.ClearUnwritten();
        return strip;
      }
      Picture photo;
      (*job.load)((*job.photos)[i], photo);
      return StripFromPhoto(job, photo, xs, ys);
    });
  };
  // A photo loaded by the caller's loader is held whole by its decoding thread; the cap keeps a
  // merge of large photos on a many-core machine in bounds. A photo file decoded row by row
  // holds only its file's bytes and a few rows, so then every core may decode one.
  constexpr int kMaxWholePhotosInFlight = 8;
  threads = static_cast<int>(
      std::min<std::int64_t>({threads, n, job.FromFiles ? threads : kMaxWholePhotosInFlight}));
  if (threads <= 1) {
    meanwhile();
    FileBytes fileBytes;
    for (std::int64_t i = 0; i < n; ++i) {
      strips.push_back(makeStrip(i, fileBytes));
      if (*job.progress) (*job.progress)(Stage1Position(i + 1, n));
    }
    return;
  }

  // Each decoding thread holds one photo at a time, so at most `threads` photos are in memory.
  // Photos are handed out in list order; the calling thread takes the strips in that order, so
  // the progress reports, the strips kept and the error of a failing photo are those of a
  // one-at-a-time run (photos after a failing one may have been decoded, and are dropped).
  struct Slot {
    Picture strip;
    std::exception_ptr error;
    bool done = false;
  };
  std::vector<Slot> slots(static_cast<std::size_t>(n));
  std::mutex lock;
  std::condition_variable ready;
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> stop{false};

  auto decode = [&] {
    FileBytes fileBytes;
    while (!stop.load(std::memory_order_relaxed)) {
      const std::int64_t i = next.fetch_add(1);
      if (i >= n) return;
      Slot result;
      try {
        result.strip = makeStrip(i, fileBytes);
      } catch (...) {
        result.error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> hold(lock);
        slots[i].strip = std::move(result.strip);
        slots[i].error = result.error;
        slots[i].done = true;
        if (result.error) stop = true;
      }
      ready.notify_all();
    }
  };

  std::vector<std::thread> pool;
  struct Joiner {
    std::atomic<bool>& stop;
    std::vector<std::thread>& pool;
    ~Joiner() {
      stop = true;
      for (std::thread& t : pool) t.join();
    }
  } joiner{stop, pool};
  for (int t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(decode);
    } catch (const std::system_error&) {
      break;  // no more threads to be had
    }
  }
  if (pool.empty()) decode();
  meanwhile();

  for (std::int64_t i = 0; i < n; ++i) {
    Picture strip;
    {
      std::unique_lock<std::mutex> hold(lock);
      ready.wait(hold, [&] { return slots[i].done; });
      if (slots[i].error) std::rethrow_exception(slots[i].error);
      strip = std::move(slots[i].strip);
    }
    strips.push_back(std::move(strip));
    if (*job.progress) (*job.progress)(Stage1Position(i + 1, n));
  }
}

}  // namespace vyrn::detail
