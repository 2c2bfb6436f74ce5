#include "align/Align.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <random>
#include <sstream>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "align/AlignedViews.h"
#include "photos/Decoders.h"
#include "photos/PictureLoading.h"

namespace vyrn {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The reduced copies the features come from are at most this wide or high: the photo's size
// divided by a whole factor.
constexpr int kReducedSide = 1400;

int ReductionFor(std::int32_t w, std::int32_t h) {
  return std::max(1, (std::max(w, h) + kReducedSide - 1) / kReducedSide);
}

// A photo as the estimate sees it.
struct ViewData {
  std::int32_t Width = 0, Height = 0;
  int Factor = 1;
  cv::Mat Grey;  // reduced, 8-bit
  std::vector<cv::KeyPoint> Points;
  cv::Mat Descriptors;
};

// Full-size coordinates of a reduced copy's point (pixel centres at integers in both).
double Full(double reduced, int f) { return (reduced + 0.5) * f - 0.5; }
double Reduced(double full, int f) { return (full + 0.5) / f - 0.5; }

// Averages the photo's rows in blocks of Factor x Factor into a grey copy as they are decoded.
class ReducingSink final : public PictureRowSink {
 public:
  explicit ReducingSink(ViewData& view) : view_(view) {}
  Band Size(std::int32_t w, std::int32_t h) noexcept override {
    view_.Width = w, view_.Height = h;
    f_ = view_.Factor = ReductionFor(w, h);
    rw_ = std::max(1, w / f_), rh_ = std::max(1, h / f_);
    try {
      view_.Grey = cv::Mat(rh_, rw_, CV_8UC1, cv::Scalar(0));
      sums_.assign(static_cast<std::size_t>(rw_), 0);
    } catch (...) {
      failed_ = true;
      return {};
    }
    return {0, 0, w, h};
  }
  void Row(std::int32_t y, const std::uint8_t* px) noexcept override {
    const std::int32_t ry = y / f_;
    if (ry >= rh_) return;
    const std::int32_t n = rw_ * f_;
    for (std::int32_t x = 0; x < std::min(n, view_.Width); ++x, px += 3)
      sums_[std::size_t(x / f_)] += 29u * px[0] + 150u * px[1] + 77u * px[2];
    if (y % f_ != f_ - 1 && y != view_.Height - 1) return;
    const std::uint32_t count = 256u * std::uint32_t(f_) * std::uint32_t(y % f_ + 1) * std::uint32_t(f_);
    std::uint8_t* out = view_.Grey.ptr<std::uint8_t>(ry);
    for (std::int32_t x = 0; x < rw_; ++x) {
      out[x] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (sums_[std::size_t(x)] + count / 2) / count));
      sums_[std::size_t(x)] = 0;
    }
  }
  void Finish() const {
    if (failed_) throw std::bad_alloc();
  }

 private:
  ViewData& view_;
  int f_ = 1;
  std::int32_t rw_ = 1, rh_ = 1;
  std::vector<std::uint32_t> sums_;
  bool failed_ = false;
};

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs body(i) for i = 0 .. n - 1 on up to `threads` threads (the caller's included); `done` is
// called on the calling thread with the count finished so far. The first failure in index order
// is rethrown once all have stopped.
template <typename Body>
void ForEachView(std::size_t n, int threads, const Body& body, const std::function<void(std::size_t)>& done) {
  std::vector<std::exception_ptr> errors(n);
  std::atomic<std::size_t> next{0}, finished{0};
  std::atomic<bool> stop{false};
  auto work = [&](bool caller) {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n || stop) return;
      try {
        body(i);
      } catch (...) {
        errors[i] = std::current_exception();
        stop = true;
      }
      const std::size_t count = finished.fetch_add(1) + 1;
      if (caller && done) done(count);
    }
  };
  std::vector<std::thread> pool;
  const int helpers = std::min<int>(threads, static_cast<int>(n)) - 1;
  for (int t = 0; t < helpers; ++t) pool.emplace_back(work, false);
  work(true);
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// A match: the point in the view and in the middle view, full-size pixels.
struct Pair {
  cv::Point2d p, q;
};

void Describe(ViewData& view) {
  cv::Ptr<cv::ORB> orb = cv::ORB::create(2500, 1.2f, 4, 19, 0, 2, cv::ORB::HARRIS_SCORE, 19, 10);
  std::vector<cv::KeyPoint> points;
  orb->detectAndCompute(view.Grey, cv::noArray(), points, view.Descriptors);
  view.Points = std::move(points);
}

// The distances of every pair of descriptors, kept as Match needs them; with the processor's
// population count where it has one.
__attribute__((target_clones("popcnt", "default"))) void AllPairs(
    const std::vector<std::array<std::uint64_t, 4>>& a, const std::vector<std::array<std::uint64_t, 4>>& b,
    std::vector<int>& best, std::vector<int>& bestD, std::vector<int>& secondD, std::vector<int>& back,
    std::vector<int>& backD) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  for (int i = 0; i < n; ++i) {
    const auto& x = a[std::size_t(i)];
    int b1 = 257, b2 = 257, at = -1;
    for (int j = 0; j < m; ++j) {
      const auto& y = b[std::size_t(j)];
      const int d = __builtin_popcountll(x[0] ^ y[0]) + __builtin_popcountll(x[1] ^ y[1]) +
                    __builtin_popcountll(x[2] ^ y[2]) + __builtin_popcountll(x[3] ^ y[3]);
      if (d < b1) {
        b2 = b1, b1 = d, at = j;
      } else if (d < b2) {
        b2 = d;
      }
      if (d < backD[std::size_t(j)]) backD[std::size_t(j)] = d, back[std::size_t(j)] = i;
    }
    best[std::size_t(i)] = at, bestD[std::size_t(i)] = b1, secondD[std::size_t(i)] = b2;
  }
}

// Mutual best matches that are clearly better than the second best. ORB descriptors are 32
// bytes; one pass over every pair keeps each feature's best and second best in the middle view
// and each middle feature's best in the view.
std::vector<Pair> Match(const ViewData& view, const ViewData& middle) {
  std::vector<Pair> pairs;
  const int n = view.Descriptors.rows, m = middle.Descriptors.rows;
  if (n == 0 || m == 0 || view.Descriptors.cols != 32 || middle.Descriptors.cols != 32) return pairs;
  const auto words = [](const cv::Mat& d, int row) {
    std::array<std::uint64_t, 4> w;
    std::memcpy(w.data(), d.ptr<std::uint8_t>(row), 32);
    return w;
  };
  std::vector<std::array<std::uint64_t, 4>> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(m));
  for (int i = 0; i < n; ++i) a[std::size_t(i)] = words(view.Descriptors, i);
  for (int j = 0; j < m; ++j) b[std::size_t(j)] = words(middle.Descriptors, j);
  std::vector<int> best(static_cast<std::size_t>(n), -1), bestD(static_cast<std::size_t>(n), 257),
      secondD(static_cast<std::size_t>(n), 257), back(static_cast<std::size_t>(m), -1),
      backD(static_cast<std::size_t>(m), 257);
  AllPairs(a, b, best, bestD, secondD, back, backD);
  for (int i = 0; i < n; ++i) {
    const int j = best[std::size_t(i)];
    if (j < 0 || back[std::size_t(j)] != i) continue;
    if (secondD[std::size_t(i)] <= 256 && bestD[std::size_t(i)] > 0.8 * secondD[std::size_t(i)]) continue;
    const cv::Point2f pa = view.Points[std::size_t(i)].pt;
    const cv::Point2f pb = middle.Points[std::size_t(j)].pt;
    const Pair pair{{Full(pa.x, view.Factor), Full(pa.y, view.Factor)}, {Full(pb.x, middle.Factor), Full(pb.y, middle.Factor)}};
    // Parallax beyond a third of the width, or a vertical offset beyond any sane misalignment,
    // is a match between different things.
    if (std::abs(pair.q.x - pair.p.x) > middle.Width / 3.0 || std::abs(pair.q.y - pair.p.y) > middle.Height * 0.3)
      continue;
    pairs.push_back(pair);
  }
  return pairs;
}

// The vertical part of a view's similarity about the photo centres c (the view's) and C (the
// middle view's): Y - Cy = a (x - cx) + b (y - cy) + t.
struct Vertical {
  double a = 0, b = 1, t = 0;
  double Residual(const Pair& m, cv::Point2d c, cv::Point2d C) const {
    return a * (m.p.x - c.x) + b * (m.p.y - c.y) + t - (m.q.y - C.y);
  }
};

// x with m x = r by Cramer's rule; false when m is singular.
bool Solve3(const double m[3][3], const double r[3], double x[3]) {
  const auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  if (!(std::abs(d) > 1e-12)) return false;
  for (int k = 0; k < 3; ++k) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] = j == k ? r[i] : m[i][j];
    x[k] = det(a) / d;
  }
  return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

bool FitVertical(const std::vector<Pair>& pairs, cv::Point2d c, cv::Point2d C, Vertical& fit) {
  if (pairs.size() < 3) return false;
  double m[3][3] = {}, r[3] = {};
  for (const Pair& p : pairs) {
    const double v[3] = {p.p.x - c.x, p.p.y - c.y, 1.0}, target = p.q.y - C.y;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += v[i] * v[j];
      r[i] += v[i] * target;
    }
  }
  double x[3];
  if (!Solve3(m, r, x)) return false;
  fit = {x[0], x[1], x[2]};
  return true;
}

// RANSAC over triples, then least squares on the consistent pairs; those are left in `pairs`.
Vertical RobustVertical(std::vector<Pair>& pairs, cv::Point2d c, cv::Point2d C, double tolerance) {
  Vertical best;
  std::size_t bestCount = 0;
  if (pairs.size() >= 3) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> pick(0, pairs.size() - 1);
    for (int round = 0; round < 1500; ++round) {
      const std::vector<Pair> sample{pairs[pick(random)], pairs[pick(random)], pairs[pick(random)]};
      Vertical fit;
      if (!FitVertical(sample, c, C, fit) || fit.b < 0.5) continue;
      std::size_t count = 0;
      for (const Pair& m : pairs) count += std::abs(fit.Residual(m, c, C)) <= tolerance;
      if (count > bestCount) bestCount = count, best = fit;
    }
  }
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<Pair> kept;
    for (const Pair& m : pairs)
      if (std::abs(best.Residual(m, c, C)) <= tolerance) kept.push_back(m);
    Vertical refit;
    if (kept.size() < 3 || !FitVertical(kept, c, C, refit)) {
      pairs = kept;
      return best;
    }
    best = refit;
    if (pass == 2) pairs = kept;
  }
  return best;
}

// A view's similarity onto the middle view, X = F(x): the turn and scale (a, b as above), the
// vertical shift t and the horizontal shift h, about the centres c and C.
struct Similarity {
  double a = 0, b = 1, t = 0, h = 0;
  cv::Point2d c, C;
  cv::Point2d Forward(cv::Point2d p) const {
    const double x = p.x - c.x, y = p.y - c.y;
    return {C.x + b * x - a * y + h, C.y + a * x + b * y + t};
  }
  cv::Point2d Inverse(cv::Point2d q) const {
    const double x = q.x - C.x - h, y = q.y - C.y - t, s = a * a + b * b;
    return {c.x + (b * x + a * y) / s, c.y + (-a * x + b * y) / s};
  }
  // The inverse as a 2 x 3 matrix from the middle view's pixels to the view's.
  cv::Matx23d InverseMatrix() const {
    const double s = a * a + b * b, ia = -a / s, ib = b / s;
    // x = c + [ib, -ia; ia, ib] (q - C - (h, t))
    const double ox = C.x + h, oy = C.y + t;
    return {ib, -ia, c.x - ib * ox + ia * oy, ia, ib, c.y - ia * ox - ib * oy};
  }
};

// The view's copy warped onto the middle view's reduced copy by the similarity.
cv::Mat WarpedCopy(const ViewData& view, const ViewData& middle, const Similarity& s) {
  // Reduced middle pixel u -> full Q = (u + .5) F - .5 -> view full p -> reduced (p + .5) / f - .5.
  const cv::Matx23d inv = s.InverseMatrix();
  const double F = middle.Factor, f = view.Factor;
  cv::Matx23d m;
  for (int r = 0; r < 2; ++r) {
    m(r, 0) = inv(r, 0) * F / f;
    m(r, 1) = inv(r, 1) * F / f;
    m(r, 2) = (inv(r, 0) * (0.5 * F - 0.5) + inv(r, 1) * (0.5 * F - 0.5) + inv(r, 2) + 0.5) / f - 0.5;
  }
  cv::Mat out;
  cv::warpAffine(view.Grey, out, cv::Mat(m), middle.Grey.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                 cv::BORDER_REPLICATE);
  return out;
}

// Where the neighbourhood of `at` in `from` lies in `in` near `guess` (reduced pixels), to a
// fraction of a pixel; false when the best place is at the edge of the search or the patch is
// flat.
bool FindPatch(const cv::Mat& from, cv::Point2d at, const cv::Mat& in, cv::Point2d guess, int radius, int reachX,
               int reachY, cv::Point2d& found, double* score = nullptr) {
  const int ax = static_cast<int>(std::lround(at.x)), ay = static_cast<int>(std::lround(at.y));
  const int gx = static_cast<int>(std::lround(guess.x)), gy = static_cast<int>(std::lround(guess.y));
  const cv::Rect patch(ax - radius, ay - radius, 2 * radius + 1, 2 * radius + 1);
  const cv::Rect area(gx - radius - reachX, gy - radius - reachY, 2 * (radius + reachX) + 1,
                      2 * (radius + reachY) + 1);
  if ((patch & cv::Rect(0, 0, from.cols, from.rows)) != patch) return false;
  if ((area & cv::Rect(0, 0, in.cols, in.rows)) != area) return false;
  // Normalised cross-correlation of the patch at every place of the area (a few dozen places, or
  // one row of them: cheaper by hand than through a general matcher).
  const int side = 2 * radius + 1, count = side * side;
  std::vector<float> t(static_cast<std::size_t>(count));
  double mean = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) mean += t[std::size_t(y * side + x)] = from.at<std::uint8_t>(patch.y + y, patch.x + x);
  mean /= count;
  double tNorm = 0;
  for (float& v : t) {
    v = static_cast<float>(v - mean);
    tNorm += double(v) * v;
  }
  if (tNorm < 1e-6) return false;
  cv::Mat result(2 * reachY + 1, 2 * reachX + 1, CV_32F, cv::Scalar(-1));
  for (int oy = 0; oy < result.rows; ++oy)
    for (int ox = 0; ox < result.cols; ++ox) {
      double sum = 0, sumSq = 0, cross = 0;
      for (int y = 0; y < side; ++y) {
        const std::uint8_t* row = in.ptr<std::uint8_t>(area.y + oy + y) + area.x + ox;
        const float* tr = t.data() + y * side;
        for (int x = 0; x < side; ++x) {
          const double v = row[x];
          sum += v, sumSq += v * v, cross += v * tr[x];
        }
      }
      const double var = sumSq - sum * sum / count;
      if (var > 1e-6) result.at<float>(oy, ox) = static_cast<float>(cross / std::sqrt(var * tNorm));
    }
  double best = -1;
  cv::Point where;
  for (int oy = 0; oy < result.rows; ++oy)
    for (int ox = 0; ox < result.cols; ++ox)
      if (result.at<float>(oy, ox) > best) best = result.at<float>(oy, ox), where = {ox, oy};
  if (!(best >= 0.5)) return false;
  if (score) *score = best;
  const auto vertex = [](float l, float m, float r) {
    const double d = double(l) - 2.0 * m + r;
    return d < 0 ? 0.5 * (double(l) - r) / d : 0.0;
  };
  double dx = 0, dy = 0;
  if (reachX > 0) {
    if (where.x == 0 || where.x == result.cols - 1) return false;
    dx = vertex(result.at<float>(where.y, where.x - 1), result.at<float>(where.y, where.x),
                result.at<float>(where.y, where.x + 1));
  }
  if (reachY > 0) {
    if (where.y == 0 || where.y == result.rows - 1) return false;
    dy = vertex(result.at<float>(where.y - 1, where.x), result.at<float>(where.y, where.x),
                result.at<float>(where.y + 1, where.x));
  }
  found = {area.x + radius + where.x + dx + (at.x - ax), area.y + radius + where.y + dy + (at.y - ay)};
  return true;
}

std::string Fixed(double v, int digits) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s.setf(std::ios::fixed);
  s.precision(digits);
  s << v;
  return s.str();
}

// One view against the middle view: the matches that agree and the similarity they give (h = 0).
struct ViewFit {
  Similarity s;
  std::vector<Pair> pairs;       // those the fit rests on
  std::vector<Pair> candidates;  // every refined match, before the fit's own cut
  std::vector<Pair> matched;     // the features' matches, before any fit
};

// `known`, when given, are the matches to start from instead of the features' own.
ViewFit FitView(std::size_t index, std::size_t middleIndex, const ViewData& view, const ViewData& middle,
                const std::vector<Pair>* known = nullptr) {
  ViewFit fit;
  fit.s.c = {(view.Width - 1) / 2.0, (view.Height - 1) / 2.0};
  fit.s.C = {(middle.Width - 1) / 2.0, (middle.Height - 1) / 2.0};
  if (index == middleIndex) return fit;
  const auto fail = [&](const std::string& why) { return AlignError(index, middleIndex, why); };
  fit.pairs = known ? *known : Match(view, middle);
  fit.matched = fit.pairs;
  const double f = std::max(view.Factor, middle.Factor);
  Vertical v = RobustVertical(fit.pairs, fit.s.c, fit.s.C, 1.5 * f);
  if (fit.pairs.size() < static_cast<std::size_t>(kMinAlignMatches))
    throw fail(std::to_string(fit.pairs.size()) + " matching features, at least " +
               std::to_string(kMinAlignMatches) + " needed");
  fit.s.a = v.a, fit.s.b = v.b, fit.s.t = v.t;

  // Refinement: each match's neighbourhood in the middle view found again in the view's copy
  // warped by the estimate, where the two differ by a fraction of a pixel and the parallax.
  // A few hundred matches spread over the list are plenty.
  constexpr std::size_t kRefined = 600;
  if (fit.pairs.size() > kRefined) {
    std::vector<Pair> spread;
    for (std::size_t k = 0; k < kRefined; ++k) spread.push_back(fit.pairs[k * fit.pairs.size() / kRefined]);
    fit.pairs = std::move(spread);
  }
  // Each pass refines every match RANSAC kept, so that a match the tilt of the parallax moves off
  // the first estimate (ParallaxTilt) is still there to be weighed.
  const std::vector<Pair> consistent = fit.pairs;
  for (int pass = 0; pass < 2; ++pass) {
    const cv::Mat warped = WarpedCopy(view, middle, fit.s);
    std::vector<Pair> refined;
    for (const Pair& m : consistent) {
      const cv::Point2d q(Reduced(m.q.x, middle.Factor), Reduced(m.q.y, middle.Factor));
      const cv::Point2d w = fit.s.Forward(m.p);
      const cv::Point2d g(Reduced(w.x, middle.Factor), Reduced(w.y, middle.Factor));
      cv::Point2d found;
      if (!FindPatch(middle.Grey, q, warped, g, 7, 2, 2, found)) continue;
      const cv::Point2d back = fit.s.Inverse({Full(found.x, middle.Factor), Full(found.y, middle.Factor)});
      refined.push_back({back, m.q});
    }
    if (refined.size() < static_cast<std::size_t>(kMinAlignMatches)) break;
    Vertical r;
    if (!FitVertical(refined, fit.s.c, fit.s.C, r)) break;
    // Drop what the refined fit does not explain, then fit again.
    std::vector<double> errors;
    for (const Pair& m : refined) errors.push_back(std::abs(r.Residual(m, fit.s.c, fit.s.C)));
    std::vector<double> sorted = errors;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double cut = std::max(0.3, 3.0 * sorted[sorted.size() / 2]);
    std::vector<Pair> kept;
    for (std::size_t k = 0; k < refined.size(); ++k)
      if (errors[k] <= cut) kept.push_back(refined[k]);
    if (kept.size() < static_cast<std::size_t>(kMinAlignMatches) || !FitVertical(kept, fit.s.c, fit.s.C, r)) break;
    fit.s.a = r.a, fit.s.b = r.b, fit.s.t = r.t;
    fit.pairs = std::move(kept);
    fit.candidates = std::move(refined);
  }

  const double degrees = std::atan2(fit.s.a, fit.s.b) * 180.0 / kPi;
  const double scale = std::hypot(fit.s.a, fit.s.b);
  if (std::abs(degrees) > kMaxAlignDegrees)
    throw fail("the views are turned by " + Fixed(std::abs(degrees), 1) + " degrees, more than " +
               Fixed(kMaxAlignDegrees, 0) + " degrees");
  // The larger of the two photos against the smaller, whichever it is.
  const double change = std::max(scale, 1 / scale) - 1;
  if (change > kMaxAlignScaleChange)
    throw fail("the views differ in scale by " + Fixed(change * 100, 0) + " %, more than " +
               Fixed(kMaxAlignScaleChange * 100, 0) + " %");
  return fit;
}

struct Rect {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// The largest rectangle of the middle view's pixels that every view covers (pixel centres mapping
// into the photo, edge pixels included).
Rect CommonFrame(const std::vector<Similarity>& views, const std::vector<ViewData>& data, std::size_t middle) {
  const std::int32_t H = data[middle].Height;
  std::vector<std::int64_t> left(static_cast<std::size_t>(H)), right(static_cast<std::size_t>(H));
  for (std::int32_t Y = 0; Y < H; ++Y) {
    double lo = -1e300, hi = 1e300;
    for (std::size_t i = 0; i < views.size(); ++i) {
      const cv::Matx23d m = views[i].InverseMatrix();
      const double limits[2] = {double(data[i].Width - 1), double(data[i].Height - 1)};
      for (int r = 0; r < 2; ++r) {
        // 0 <= m(r,0) X + m(r,1) Y + m(r,2) <= limit
        const double k = m(r, 0), base = m(r, 1) * Y + m(r, 2);
        if (std::abs(k) < 1e-12) {
          if (base < -1e-9 || base > limits[r] + 1e-9) lo = 1, hi = 0;
          continue;
        }
        double x0 = (0 - base) / k, x1 = (limits[r] - base) / k;
        if (x0 > x1) std::swap(x0, x1);
        lo = std::max(lo, x0), hi = std::min(hi, x1);
      }
    }
    left[std::size_t(Y)] = static_cast<std::int64_t>(std::ceil(std::max(lo, -1e9) - 1e-9));
    right[std::size_t(Y)] = static_cast<std::int64_t>(std::floor(std::min(hi, 1e9) + 1e-9));
  }
  // Every pair of top and bottom rows on a grid of at most 2048 rows, then every pair within a
  // grid step of the best: exact for photos up to 2048 rows high, and a handful of rows from the
  // best for taller ones, in a bounded time.
  Rect best;
  std::int64_t bestArea = 0;
  const auto consider = [&](std::int32_t y0, std::int32_t y1) {
    if (y0 < 0 || y1 >= H || y0 > y1) return;
    const std::int64_t l = std::max(left[std::size_t(y0)], left[std::size_t(y1)]);
    const std::int64_t r = std::min(right[std::size_t(y0)], right[std::size_t(y1)]);
    if (l > r) return;
    const std::int64_t area = (r - l + 1) * (y1 - y0 + 1);
    if (area > bestArea) {
      bestArea = area;
      best = {static_cast<std::int32_t>(l), y0, static_cast<std::int32_t>(r - l + 1), y1 - y0 + 1};
    }
  };
  const std::int32_t step = std::max(1, (H + 2047) / 2048);
  for (std::int32_t y0 = 0; y0 < H; y0 += step)
    for (std::int32_t y1 = H - 1; y1 >= y0; y1 -= step) consider(y0, y1);
  if (step > 1 && bestArea > 0) {
    const std::int32_t top = best.Top, bottom = best.Top + best.Height - 1;
    for (std::int32_t y0 = top - step; y0 <= top + step; ++y0)
      for (std::int32_t y1 = bottom - step; y1 <= bottom + step; ++y1) consider(y0, y1);
  }
  return best;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  double m = v[v.size() / 2];
  if (v.size() % 2 == 0) m = (m + *std::max_element(v.begin(), v.begin() + v.size() / 2)) / 2;
  return m;
}

// The shift of each view that puts the median disparity of the frame's centre third at zero.
std::vector<double> ConvergenceShifts(const std::vector<ViewFit>& fits, const Rect& frame) {
  std::vector<double> shifts;
  const double x0 = frame.Left + frame.Width / 3.0, x1 = frame.Left + 2 * frame.Width / 3.0;
  const double y0 = frame.Top + frame.Height / 3.0, y1 = frame.Top + 2 * frame.Height / 3.0;
  for (const ViewFit& fit : fits) {
    std::vector<double> centre, all;
    for (const Pair& m : fit.pairs) {
      const double d = fit.s.Forward(m.p).x - m.q.x;
      all.push_back(d);
      if (m.q.x >= x0 && m.q.x <= x1 && m.q.y >= y0 && m.q.y <= y1) centre.push_back(d);
    }
    shifts.push_back(-Median(centre.size() >= 5 ? centre : all));
  }
  return shifts;
}

// The shift of each view that keeps the key subject (first photo's pixel) where the middle view
// shows it: found along its row in each view's warped copy, each searched with its neighbour's
// neighbourhood of the subject around where the neighbour showed it.
std::vector<double> KeyShifts(const std::vector<ViewFit>& fits, const std::vector<ViewData>& data,
                              std::size_t middle, cv::Point2d key) {
  const std::size_t n = fits.size();
  const int F = data[middle].Factor;
  std::vector<cv::Mat> warped(n);
  for (std::size_t i = 0; i < n; ++i)
    warped[i] = WarpedCopy(data[i], data[middle], fits[i].s);
  const cv::Point2d k0 = fits[0].s.Forward(key);
  const double row = Reduced(k0.y, F);
  std::vector<double> xs(n);
  xs[0] = Reduced(k0.x, F);
  const int radius = std::max(6, std::min(warped[0].cols, warped[0].rows) / 40);
  const int reach = std::max(8, warped[0].cols / 8);
  for (std::size_t i = 1; i < n; ++i) {
    // The next view shows the subject about as far on from its neighbour as that one from the one
    // before.
    const double step = i >= 2 ? xs[i - 1] - xs[i - 2] : 0;
    cv::Point2d found;
    const cv::Mat& from = warped[i - 1];
    const cv::Mat& in = warped[i];
    // The search clipped to the copy: the widest reach that fits.
    const double guess = xs[i - 1] + step;
    const int fits = std::min<int>(reach, static_cast<int>(std::min(guess - radius - 1, in.cols - 2 - radius - guess)));
    if (fits < 1 || !FindPatch(from, {xs[i - 1], row}, in, {guess, row}, radius, fits, 0, found))
      throw AlignError(i, i - 1, "the key subject is not found");
    xs[i] = found.x;
  }
  std::vector<double> shifts(n);
  for (std::size_t i = 0; i < n; ++i) shifts[i] = (xs[middle] - xs[i]) * F;
  return shifts;
}

// Point q of the middle photo turned by -tilt about its centre C.
cv::Point2d TurnedBack(cv::Point2d q, cv::Point2d C, double tilt) {
  const double co = std::cos(tilt), si = std::sin(tilt), x = q.x - C.x, y = q.y - C.y;
  return {C.x + co * x + si * y, C.y - si * x + co * y};
}

// The middle photo's own roll. Its rows need not run along the baseline: a camera held a little
// turned sees the parallax run along its tilted baseline, so that in the middle photo's pixels a
// nearer point also sits a little higher or lower, by tan(tilt) times its horizontal disparity.
// The fits above would take that into their rotation and scale wherever depth changes across
// the picture (a ground nearing the camera towards the bottom). One least-squares fit over every
// view's matches, each view's vertical part with its own a, b, t and one slope for all,
// y' - Cy = a (x - cx) + b (y - cy) + t + tan(tilt) d with d the match's horizontal disparity, gives
// the tilt; every view's fit is then taken again with it, and all of them, the middle one
// included, are turned by it, so that the parallax runs along the rows. A scene without depth
// says nothing of the tilt: a small prior holds it at zero then.
double ParallaxTilt(std::vector<ViewFit>& fits, std::size_t middle) {
  constexpr double kPrior = 2e3;  // px^2 of disparity spread before the slope counts fully
  struct Sums {
    double A[3][3] = {}, bz[3] = {}, bd[3] = {}, dd = 0, dz = 0;
    double uz[3] = {}, wd[3] = {};
    bool ok = false;
    std::vector<Pair> kept;
  };
  const std::size_t n = fits.size();
  std::vector<Sums> sums(n);
  double slope = 0;
  // The matches each view's fit explains, then the joint fit over them; three times, each
  // choosing the matches anew by the joint fit.
  for (int pass = 0; pass < 3; ++pass) {
    double num = 0, den = kPrior;
    for (std::size_t i = 0; i < n; ++i) {
      Sums& S = sums[i];
      S = Sums{};
      if (i == middle || fits[i].candidates.size() < static_cast<std::size_t>(kMinAlignMatches)) continue;
      const Similarity& f = fits[i].s;
      std::vector<double> errors;
      for (const Pair& m : fits[i].candidates) {
        const double d = m.q.x - f.Forward(m.p).x;
        errors.push_back(std::abs(f.a * (m.p.x - f.c.x) + f.b * (m.p.y - f.c.y) + f.t + slope * d - (m.q.y - f.C.y)));
      }
      std::vector<double> sorted = errors;
      std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
      const double cut = std::max(0.3, 3.0 * sorted[sorted.size() / 2]);
      for (std::size_t k = 0; k < errors.size(); ++k) {
        if (errors[k] > cut) continue;
        const Pair& m = fits[i].candidates[k];
        S.kept.push_back(m);
        const double v[3] = {m.p.x - f.c.x, m.p.y - f.c.y, 1.0};
        const double z = m.q.y - f.C.y, d = m.q.x - f.Forward(m.p).x;
        for (int r = 0; r < 3; ++r) {
          for (int k2 = 0; k2 < 3; ++k2) S.A[r][k2] += v[r] * v[k2];
          S.bz[r] += v[r] * z;
          S.bd[r] += v[r] * d;
        }
        S.dd += d * d, S.dz += d * z;
      }
      S.ok = S.kept.size() >= static_cast<std::size_t>(kMinAlignMatches) && Solve3(S.A, S.bz, S.uz) &&
             Solve3(S.A, S.bd, S.wd);
      if (!S.ok) continue;
      num += S.dz - (S.bd[0] * S.uz[0] + S.bd[1] * S.uz[1] + S.bd[2] * S.uz[2]);
      den += S.dd - (S.bd[0] * S.wd[0] + S.bd[1] * S.wd[1] + S.bd[2] * S.wd[2]);
    }
    slope = num / den;
    if (!std::isfinite(slope) || std::abs(std::atan(slope)) * 180 / kPi > kMaxAlignDegrees) return 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!sums[i].ok) continue;
      Similarity& f = fits[i].s;
      f.a = sums[i].uz[0] - slope * sums[i].wd[0];
      f.b = sums[i].uz[1] - slope * sums[i].wd[1];
      f.t = sums[i].uz[2] - slope * sums[i].wd[2];
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (sums[i].ok) fits[i].pairs = std::move(sums[i].kept);
  const double tilt = std::atan(slope);
  // Turned by -tilt about the middle photo's centre: (b + i a) and (h + i t) times e^(-i tilt),
  // and the matches' places in the middle photo with them.
  const double co = std::cos(tilt), si = std::sin(tilt);
  for (ViewFit& fit : fits) {
    Similarity& f = fit.s;
    const double b = f.b * co + f.a * si, a = f.a * co - f.b * si;
    const double h = f.h * co + f.t * si, t = f.t * co - f.h * si;
    f.a = a, f.b = b, f.h = h, f.t = t;
    for (Pair& m : fit.pairs) m.q = TurnedBack(m.q, f.C, tilt);
  }
  return tilt;
}

// Rounds of matching against the levelled middle photo, and the roll below which one more
// changes nothing that shows.
constexpr int kLevellingRounds = 2;
constexpr double kLevelledDegrees = 0.05;

// The middle photo's reduced copy turned by -tilt about its centre, as ParallaxTilt turns the
// middle photo's pixels.
ViewData Levelled(const ViewData& middle, double tilt) {
  ViewData out;
  out.Width = middle.Width, out.Height = middle.Height, out.Factor = middle.Factor;
  const double co = std::cos(tilt), si = std::sin(tilt);
  // The centre in reduced pixels; each levelled pixel u shows c + (co, -si; si, co) (u - c).
  const double cx = Reduced((middle.Width - 1) / 2.0, middle.Factor), cy = Reduced((middle.Height - 1) / 2.0, middle.Factor);
  const cv::Matx23d m(co, -si, cx - co * cx + si * cy, si, co, cy - si * cx - co * cy);
  cv::warpAffine(middle.Grey, out.Grey, cv::Mat(m), middle.Grey.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  return out;
}

Alignment Finish(const std::vector<ViewData>& data, const AlignSettings& settings, int threads) {
  const std::size_t n = data.size(), middle = n / 2;
  const auto fitAll = [&](const ViewData& reference, const std::vector<std::vector<Pair>>* known) {
    std::vector<ViewFit> out(n);
    ForEachView(
        n, threads,
        [&](std::size_t i) { out[i] = FitView(i, middle, data[i], reference, known ? &(*known)[i] : nullptr); },
        {});
    return out;
  };
  std::vector<ViewFit> fits = fitAll(data[middle], nullptr);
  if (n > 1) {
    // Against a turned middle photo, real views give only part of its roll (three quarters or
    // so): each view's first fit keeps and refines its matches by a model without the roll, and
    // loses those the roll moves most. The features' matches are therefore fitted and refined
    // again against the middle photo levelled by what was found, which finds most of the rest,
    // until little is left.
    std::vector<std::vector<Pair>> matched;
    for (const ViewFit& f : fits) matched.push_back(f.matched);
    double total = ParallaxTilt(fits, middle), last = total;
    for (int round = 0; round < kLevellingRounds && std::abs(last) * 180 / kPi > kLevelledDegrees; ++round) {
      std::vector<ViewFit> again;
      try {
        // Their places in the middle photo turned as the levelled copy is.
        std::vector<std::vector<Pair>> turned = matched;
        for (std::vector<Pair>& list : turned)
          for (Pair& m : list) m.q = TurnedBack(m.q, fits[middle].s.C, total);
        again = fitAll(Levelled(data[middle], total), &turned);
      } catch (const AlignError&) {
        break;  // what the first estimate gave stands
      }
      again[middle].s.a = -std::sin(total), again[middle].s.b = std::cos(total);
      last = ParallaxTilt(again, middle);
      total += last;
      fits = std::move(again);
    }
  }

  std::vector<Similarity> sims;
  for (const ViewFit& f : fits) sims.push_back(f.s);
  std::vector<double> shifts(n, 0.0);
  if (settings.Key == KeyMode::Point) {
    const double w = data[0].Width, h = data[0].Height;
    if (!(settings.KeyX >= 0 && settings.KeyX <= w - 1 && settings.KeyY >= 0 && settings.KeyY <= h - 1))
      throw Error("The key subject " + Fixed(settings.KeyX, 0) + "," + Fixed(settings.KeyY, 0) +
                  " lies outside the first photo (" + std::to_string(data[0].Width) + " x " +
                  std::to_string(data[0].Height) + " pixels)");
    if (n > 1) shifts = KeyShifts(fits, data, middle, {settings.KeyX, settings.KeyY});
  } else if (settings.Key == KeyMode::Auto) {
    shifts = ConvergenceShifts(fits, CommonFrame(sims, data, middle));
  }
  // As shot: no horizontal shift at all; otherwise the shift found on top of what the views had.
  for (std::size_t i = 0; i < n; ++i) sims[i].h = settings.Key == KeyMode::None ? 0 : sims[i].h + shifts[i];
  const Rect frame = CommonFrame(sims, data, middle);
  if (frame.Width < 1 || frame.Height < 1)
    throw AlignError(0, middle, "the aligned views have no part in common");

  Alignment out;
  out.FrameLeft = frame.Left, out.FrameTop = frame.Top, out.FrameWidth = frame.Width, out.FrameHeight = frame.Height;
  for (std::size_t i = 0; i < n; ++i) {
    const cv::Matx23d m = sims[i].InverseMatrix();
    ViewMap v;
    // Frame pixel (X, Y) is the middle view's (X + Left, Y + Top).
    v.M[0] = m(0, 0), v.M[1] = m(0, 1), v.M[2] = m(0, 0) * frame.Left + m(0, 1) * frame.Top + m(0, 2);
    v.M[3] = m(1, 0), v.M[4] = m(1, 1), v.M[5] = m(1, 0) * frame.Left + m(1, 1) * frame.Top + m(1, 2);
    v.PhotoWidth = data[i].Width, v.PhotoHeight = data[i].Height;
    v.Degrees = std::atan2(sims[i].a, sims[i].b) * 180.0 / kPi;
    v.Scale = std::hypot(sims[i].a, sims[i].b);
    v.ShiftY = sims[i].t, v.ShiftX = sims[i].h;
    v.Matches = static_cast<int>(fits[i].pairs.size());
    out.Views.push_back(v);
  }
  const cv::Point2d first = sims[0].Inverse({double(frame.Left), double(frame.Top)});
  out.FirstLeft = static_cast<std::int32_t>(std::lround(first.x));
  out.FirstTop = static_cast<std::int32_t>(std::lround(first.y));
  return out;
}

// The views are spread over threads of our own; OpenCV's own pool on top of them would only spin
// beside them, so its calls run on the thread that makes them.
int ThreadsFor(const AlignSettings& settings) {
  static const bool single = [] {
    cv::setNumThreads(1);
    return true;
  }();
  (void)single;
  return settings.Threads > 0 ? settings.Threads : UsableCores();
}

}  // namespace

Alignment AlignPhotos(const std::vector<std::string>& photos, const AlignSettings& settings,
                      const AlignProgress& progress, const AlignLoader& loader) {
  if (photos.empty()) throw Error("There are no photos to align");
  const int threads = ThreadsFor(settings);
  std::vector<ViewData> data(photos.size());
  if (progress) progress(0);
  ForEachView(
      photos.size(), threads,
      [&](std::size_t i) {
        try {
          ReducingSink sink(data[i]);
          if (loader) {
            Picture picture;
            loader(photos[i], picture);
            FeedRows(picture, sink);
          } else {
            FileBytes bytes;
            VisitPhotoFileRows(photos[i], sink, bytes);
          }
          sink.Finish();
        } catch (const Error& e) {
          throw PhotoLoadError(i, e.what());
        }
        Describe(data[i]);
      },
      [&](std::size_t done) {
        if (progress) progress(static_cast<int>(done * 80 / photos.size()));
      });
  Alignment a = Finish(data, settings, threads);
  if (progress) progress(100);
  return a;
}

Alignment AlignPictures(const std::vector<const Picture*>& pictures, const AlignSettings& settings) {
  if (pictures.empty()) throw Error("There are no photos to align");
  const int threads = ThreadsFor(settings);
  std::vector<ViewData> data(pictures.size());
  ForEachView(
      pictures.size(), threads,
      [&](std::size_t i) {
        ReducingSink sink(data[i]);
        FeedRows(*pictures[i], sink);
        sink.Finish();
        Describe(data[i]);
      },
      {});
  return Finish(data, settings, threads);
}

}  // namespace vyrn
