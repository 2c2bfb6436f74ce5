#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "common/Error.h"
#include "EngineFixtures.h"
#include "interlace/Interlace.h"

namespace vyrn {
namespace {

using test::EncodedMerge;
using test::EncodedView;
using test::MemoryPhotos;

// Every behaviour holds on the reference path and on the fast path, single- and multi-threaded.
struct Engine {
  const char* name;
  InterlaceOptions options;
};
const Engine kEngines[] = {
    {"Reference", {EnginePath::Reference, 1}},
    {"Fast1", {EnginePath::Fast, 1}},
    {"Fast4", {EnginePath::Fast, 4}},
    {"Portable", {EnginePath::Fast, 2, false}},
};

class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void Run(const std::vector<std::string>& paths, const InterlaceParams& params, const PhotoLoader& loader) {
    Interlace(paths, params, work, strips, [this](int p) { progress.push_back(p); }, loader, GetParam().options);
  }
  void Run(EncodedMerge& m) { Run(m.paths, m.params, m.photos.Loader()); }
  // Output row y as bytes, in storage order (blue, green, red per pixel).
  std::vector<int> RowBytes(int y) const {
    return std::vector<int>(work.Row(y), work.Row(y) + work.RowBytes());
  }
  std::string RunError(const std::vector<std::string>& paths, const InterlaceParams& params, const PhotoLoader& loader) {
    try {
      Run(paths, params, loader);
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }

  Picture work;
  std::vector<Picture> strips;
  std::vector<int> progress;
};

INSTANTIATE_TEST_SUITE_P(Paths, EngineTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

// W = 2, H = 2, N = 2, P = 8000, angle 5: every sub-pixel copied except red of pixel 1 in row 1,
// which blends view 1 (111) with view 0 (11) at weight 0.6667.
TEST_P(EngineTest, WorkedExampleWholePicture) {
  for (bool hard : {false, true}) {
    EncodedMerge m(2, 2, 2, 8000, 16667);
    m.params.HardEdge = hard;
    Run(m);
    ASSERT_EQ(work.Width(), 2);
    ASSERT_EQ(work.Height(), 2);
    EXPECT_EQ(RowBytes(0), (std::vector<int>{13, 2, 1, 123, 122, 111})) << "hard " << hard;
    EXPECT_EQ(RowBytes(1), (std::vector<int>{13, 2, 1, 123, 122, hard ? 11 : 44})) << "hard " << hard;
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[1], EncodedView(1, 4, 2));
  }
}

// With one view every sub-pixel comes from view 0, blended or not, so pixel x takes red from strip
// column 3x, green from 3x + 1 and blue from 3x + 2.
TEST_P(EngineTest, SingleViewTakesThreeStripColumnsPerPixel) {
  struct Case {
    int P;
    std::int64_t A;
    bool hard;
  };
  // ViewStep 133336 (mostly copied) and 5000 (every sub-pixel blended with itself).
  for (const Case c : {Case{8000, 16667, false}, Case{500, 10000, false}, Case{500, 10000, true}}) {
    EncodedMerge m(1, 3, 2, c.P, c.A);
    m.params.HardEdge = c.hard;
    Run(m);
    ASSERT_EQ(strips.at(0).Width(), 10);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const std::uint8_t* px = work.Row(y) + 3 * x;
        EXPECT_EQ(px[2], 10 * (3 * x) + 1) << "P " << c.P << " row " << y << " x " << x;
        EXPECT_EQ(px[1], 10 * (3 * x + 1) + 2) << "P " << c.P << " row " << y << " x " << x;
        EXPECT_EQ(px[0], 10 * (3 * x + 2) + 3) << "P " << c.P << " row " << y << " x " << x;
      }
  }
}

// P = 4000, N = 2, angle 3: ViewStep 20000, and J = 0 of the row with RowTerm 1 has Phase 5000
// and EdgeDistance exactly 10000, so it blends with weight 0 (all of view 1) unless the hard edge
// keeps view 0.
TEST_P(EngineTest, EdgeDistanceOfExactly10000Blends) {
  for (bool hard : {false, true}) {
    EncodedMerge m(2, 1, 2, 4000, 10000);
    m.params.HardEdge = hard;
    Run(m);
    const std::uint8_t red = work.Row(1)[2];  // row 1 of 2 without flip: RowTerm 1
    EXPECT_EQ(red, hard ? 1 : 101) << "hard " << hard;
  }
}

// Without flip row y uses RowTerm H - y, with flip y: flipped row y equals plain row H - y, and the
// flipped first row starts at phase 0 (view 0).
TEST_P(EngineTest, FlipMakesTheRowIndexTheRowTerm) {
  EncodedMerge m(3, 5, 4, 10590, 13333);
  Run(m);
  const Picture plain = work;
  m.params.Flip = true;
  Run(m);
  for (int y = 1; y < 4; ++y)
    EXPECT_EQ(RowBytes(y), std::vector<int>(plain.Row(4 - y), plain.Row(4 - y) + plain.RowBytes())) << y;
  EXPECT_EQ(work.Row(0)[2], 1);
  EXPECT_NE(RowBytes(0), std::vector<int>(plain.Row(0), plain.Row(0) + plain.RowBytes()));
}

TEST_P(EngineTest, ProgressAfterEachPhotoOfBothStages) {
  const std::map<int, std::vector<int>> expected = {
      {1, {50, 90}},
      {3, {17, 33, 50, 63, 77, 90}},
      {4, {12, 25, 38, 50, 60, 70, 80, 90}},
  };
  for (const auto& [n, sequence] : expected) {
    EncodedMerge m(n, 4, 3, 8000, 16667);
    progress.clear();
    Run(m);
    EXPECT_EQ(progress, sequence) << "N = " << n;
  }
}

// A ViewStep of 0 (P / N / 1000 * A = 0.5 rounding to 0, or a P or an angle of 0): stages 1 and 2
// run, `work` becomes W x H, and the first sub-pixel fails; with flip its dividend is 0 as well.
TEST_P(EngineTest, ViewStepZeroFailsAtTheFirstSubPixel) {
  for (const auto& [P, A] : {std::pair{1, std::int64_t{1000}}, std::pair{0, std::int64_t{16667}},
                             std::pair{8000, std::int64_t{0}}})
  for (bool flip : {false, true}) {
    EncodedMerge m(2, 3, 2, P, A);
    m.params.Flip = flip;
    progress.clear();
    EXPECT_EQ(RunError(m.paths, m.params, m.photos.Loader()),
              flip ? "Invalid floating point operation" : "Floating point division by zero");
    EXPECT_EQ(work.Width(), 3);
    EXPECT_EQ(work.Height(), 2);
    EXPECT_EQ(strips.size(), 2u);
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 70, 90}));
  }
}

TEST_P(EngineTest, FailingPhotoStopsTheRunWithItsMessage) {
  EncodedMerge m(5, 4, 3, 8000, 16667);
  std::atomic<int> calls{0};
  const PhotoLoader good = m.photos.Loader();
  const PhotoLoader loader = [&](const std::string& path, Picture& target) {
    ++calls;
    if (path == m.paths[2] || path == m.paths[4]) throw Error("Bitmap image is not valid");
    good(path, target);
  };
  // The first failing photo in list order is the one named, whichever decodes first.
  try {
    Run(m.paths, m.params, loader);
    ADD_FAILURE() << "no error";
  } catch (const PhotoError& e) {
    EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    EXPECT_EQ(e.Index, 2u);
  }
  ASSERT_EQ(strips.size(), 2u);  // the strips made before it, for the caller to release
  EXPECT_EQ(strips[1], EncodedView(1, ComputeStripWidth(4, 5), 3));
  EXPECT_EQ(progress, (std::vector<int>{10, 20}));
  EXPECT_GE(calls.load(), 3);
  ReleaseStrips(strips);
  EXPECT_TRUE(strips.empty());
}

// What a failed run leaves in `work`: the crop canvas as the failing photo found it (the earlier
// picture cut to the crop size when the first photo fails, else the photo before on black), and
// for a ViewStep of 0 the last photo's canvas at the output's size.
TEST_P(EngineTest, FailedRunLeavesTheCanvasOfTheLastPhoto) {
  struct Case { int failing; int P; const char* what; };
  const Case kCases[] = {{0, 8000, "first photo fails"}, {2, 8000, "third photo fails"}, {-1, 0, "P = 0"}};
  for (const Case& c : kCases) {
    EncodedMerge m(3, 4, 3, c.P, 16667);
    // One column and one row beyond the photos' top-left: the canvas shows black there.
    m.params.CropLeft = -1;
    m.params.CropTop = -1;
    const PhotoLoader good = m.photos.Loader();
    const PhotoLoader loader = [&](const std::string& path, Picture& target) {
      if (c.failing >= 0 && path == m.paths[c.failing]) throw Error("Bitmap image is not valid");
      good(path, target);
    };
    work = EncodedView(9, 2, 5);  // an earlier picture, narrower and taller than the crop
    const Picture earlier = work;
    EXPECT_NE(RunError(m.paths, m.params, loader), "no error") << c.what;

    const int cropW = m.params.CropWidth, cropH = m.params.CropHeight;
    Picture canvas(cropW, cropH);
    if (c.failing == 0) {
      canvas = earlier;
      canvas.Resize(cropW, cropH);
    } else {
      const Picture photo = EncodedView(c.failing < 0 ? 2 : c.failing - 1, cropW, cropH);
      for (int y = 1; y < cropH; ++y) std::memcpy(canvas.Row(y) + 3, photo.Row(y - 1), 3 * (cropW - 1));
    }
    if (c.failing < 0) canvas.Resize(m.params.W, m.params.H);
    EXPECT_EQ(work, canvas) << c.what;
  }
}

TEST_P(EngineTest, ZeroWidthOrHeightGivesAnEmptyPicture) {
  for (const auto& [W, H] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
    EncodedMerge m(2, W, H, 8000, 16667);
    progress.clear();
    Run(m);
    EXPECT_EQ(work.Width(), W);
    EXPECT_EQ(work.Height(), H);
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 70, 90}));
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].Height(), H);
  }
}

// Parameters outside the engine's domain are refused before any photo is loaded or `work`
// changes.
TEST_P(EngineTest, RefusesInputsOutsideTheDomain) {
  struct Case {
    const char* what;
    void (*change)(InterlaceParams&);
    const char* message;  // start of the message
  };
  const Case cases[] = {
      {"P negative", [](InterlaceParams& p) { p.P = -8000; }, "The matching value must not be negative (it is -8000)"},
      {"A negative", [](InterlaceParams& p) { p.A = -16667; }, "The slant angle must not be negative"},
      {"W negative", [](InterlaceParams& p) { p.W = -1; }, "Output size -1 x 3 is negative"},
      {"H negative", [](InterlaceParams& p) { p.H = -3; }, "Output size 4 x -3 is negative"},
      {"crop width negative", [](InterlaceParams& p) { p.CropWidth = -5; }, "Crop rectangle size -5 x 3 is negative"},
      {"crop empty", [](InterlaceParams& p) { p.CropHeight = 0; }, "The crop rectangle is empty (7 x 0 photo pixels)"},
      {"output too large", [](InterlaceParams& p) { p.W = 1 << 20; }, "Output size 1048576 x 3 pixels is too large"},
      {"merge too large",
       [](InterlaceParams& p) {
         p.W = 11000, p.H = 10000, p.CropWidth = 18000, p.CropHeight = 18000;
       },
       "The merge needs 3"},
  };
  for (const Case& c : cases) {
    EncodedMerge m(2, 4, 3, 8000, 16667);
    c.change(m.params);
    std::atomic<int> calls{0};
    const PhotoLoader good = m.photos.Loader();
    work = Picture(1, 1);
    const std::string message = RunError(m.paths, m.params, [&](const std::string& path, Picture& target) {
      ++calls;
      good(path, target);
    });
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
    EXPECT_EQ(calls.load(), 0) << c.what;
    EXPECT_EQ(work.Width(), 1) << c.what;
  }
  EncodedMerge m(2, 4, 3, 8000, 16667);
  m.params.W = 11000, m.params.H = 10000, m.params.CropWidth = 18000, m.params.CropHeight = 18000;
  EXPECT_EQ(RunError(m.paths, m.params, m.photos.Loader()),
            "The merge needs 3131 MB of memory, more than the 3072 MB allowed");
}

// The nearest-neighbour stretch takes the crop pixel under each strip pixel's centre,
// floor((2d + 1) * crop / (2 * strip)), and the crop outside a photo is black, whatever the
// canvas or an earlier photo held there.
TEST_P(EngineTest, StripsSampleTheCropUnderEachPixelCentre) {
  // Photo pixel (x, y) holds red x, green y, blue 7.
  auto coordinates = [](int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        p.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(x);
        p.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(y);
        p.Row(y)[3 * x] = 7;
      }
    return p;
  };
  struct Case {
    const char* what;
    int cropLeft, cropTop, cropWidth, cropHeight;
    int photoWidth, photoHeight;
  };
  // Two views, W = 3, H = 2: strips of 6 x 2.
  const Case cases[] = {
      {"shrink drops columns and rows", 0, 0, 8, 4, 8, 4},
      {"enlarge duplicates them", 3, 1, 2, 1, 8, 4},
      {"crop beyond the left and top", -2, -1, 8, 4, 8, 4},
      {"crop beyond the right and bottom", 4, 2, 8, 4, 8, 4},
      {"crop entirely outside", 20, 0, 8, 4, 8, 4},
  };
  for (const Case& c : cases) {
    MemoryPhotos photos;
    // A first photo covers the whole crop, so a second, smaller one would show it if the canvas
    // were not cleared.
    std::vector<std::string> paths = {photos.Add(EncodedView(5, 40, 40)), photos.Add(coordinates(c.photoWidth, c.photoHeight))};
    InterlaceParams params;
    params.CropLeft = c.cropLeft, params.CropTop = c.cropTop;
    params.CropWidth = c.cropWidth, params.CropHeight = c.cropHeight;
    params.W = 3, params.H = 2, params.P = 8000, params.A = 16667;
    if (c.cropLeft < 0) paths[0] = paths[1];  // and with one photo, stale canvas content would show
    work = Picture(c.cropWidth, c.cropHeight);
    work.Fill(200, 200, 200);
    Run(paths, params, photos.Loader());
    const Picture& strip = strips.at(1);
    ASSERT_EQ(strip.Width(), 6);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < strip.Width(); ++x) {
        const int cx = (2 * x + 1) * c.cropWidth / (2 * strip.Width());
        const int cy = (2 * y + 1) * c.cropHeight / 4;
        const int px = cx + c.cropLeft, py = cy + c.cropTop;
        const bool inside = px >= 0 && px < c.photoWidth && py >= 0 && py < c.photoHeight;
        const std::uint8_t* got = strip.Row(y) + 3 * x;
        EXPECT_EQ(got[2], inside ? px : 0) << c.what << " strip pixel " << x << "," << y;
        EXPECT_EQ(got[1], inside ? py : 0) << c.what << " strip pixel " << x << "," << y;
        EXPECT_EQ(got[0], inside ? 7 : 0) << c.what << " strip pixel " << x << "," << y;
      }
  }
}

// Worked example 2: P = 10590, N = 4, angle 3 (ViewStep 26475), RowTerm 2, J = 0 .. 11.
TEST(SubPixelPhase, WorkedExamplePhasesAndViews) {
  struct Expected {
    std::int64_t phase, edge, view, second;  // second -1: copied
  };
  const Expected expected[] = {
      {7554, 6476, 0, 1},    {11331, 22951, 1, -1}, {15109, 12949, 1, -1}, {18886, 2949, 1, 2},
      {22663, 19425, 2, -1}, {26440, 9425, 2, 3},   {30217, 25900, 3, -1}, {33994, 15901, 3, -1},
      {37771, 5901, 3, 0},   {41549, 22374, 0, -1}, {45326, 12374, 0, -1}, {49103, 2375, 0, 1},
  };
  ASSERT_EQ(ComputeViewStep(10590, 4, 10000), 26475);
  for (int J = 0; J < 12; ++J) {
    const SubPixelPhaseValues v = SubPixelPhase(J, 2, 10000, 26475, 4, false);
    EXPECT_EQ(v.Phase, expected[J].phase) << "J " << J;
    EXPECT_EQ(v.EdgeDistance, expected[J].edge) << "J " << J;
    EXPECT_EQ(v.View, expected[J].view) << "J " << J;
    EXPECT_EQ(v.Blend, expected[J].second >= 0) << "J " << J;
    EXPECT_EQ(v.SecondView, expected[J].second) << "J " << J;
    // The hard edge keeps the phase and the view, never the blend.
    const SubPixelPhaseValues hard = SubPixelPhase(J, 2, 10000, 26475, 4, true);
    EXPECT_EQ(hard.Phase, v.Phase);
    EXPECT_EQ(hard.View, v.View);
    EXPECT_FALSE(hard.Blend);
  }
  const SubPixelPhaseValues tie = SubPixelPhase(0, 1, 10000, 20000, 2, false);
  EXPECT_EQ(tie.Phase, 5000);
  EXPECT_EQ(tie.EdgeDistance, 10000);
  EXPECT_TRUE(tie.Blend);
  EXPECT_EQ(tie.SecondView, 1);
}

TEST(SubPixelPhase, ZeroViewStepFailsWithTheDivisionMessages) {
  EXPECT_THROW(
      try { SubPixelPhase(0, 1, 10000, 0, 2, false); } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
        throw;
      },
      Error);
  EXPECT_THROW(
      try { SubPixelPhase(0, 0, 10000, 0, 2, false); } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
        throw;
      },
      Error);
}

TEST(Derived, ViewStepAndStripWidth) {
  struct ViewStepCase {
    std::int32_t P, N;
    std::int64_t A, expected;
  };
  for (const ViewStepCase c : {ViewStepCase{8000, 2, 16667, 66668}, ViewStepCase{10590, 4, 10000, 26475},
                               ViewStepCase{4000, 2, 10000, 20000}, ViewStepCase{1, 1, 500, 0}})
    EXPECT_EQ(ComputeViewStep(c.P, c.N, c.A), c.expected) << c.P << " " << c.N << " " << c.A;
  struct StripCase {
    std::int32_t W, N, expected;
  };
  // Round(3W / N + 1) with ties to even: 2.5 -> 2, 8.5 -> 8.
  for (const StripCase c : {StripCase{1, 2, 2}, StripCase{5, 2, 8}, StripCase{1280, 11, 350},
                            StripCase{1280, 2, 1921}, StripCase{7, 1, 22}, StripCase{0, 3, 1}})
    EXPECT_EQ(ComputeStripWidth(c.W, c.N), c.expected) << c.W << " " << c.N;
  for (const auto& [P, message] : {std::pair{8000, "Floating point division by zero"},
                                  std::pair{0, "Invalid floating point operation"}}) {
    try {
      ComputeViewStep(P, 0, 16667);
      ADD_FAILURE() << "no error for N = 0";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

// An empty photo list fails like the division by N it implies.
TEST(Interlace, NoPhotosFailsWithTheDivisionMessage) {
  Picture work;
  std::vector<Picture> strips;
  InterlaceParams params;
  params.W = 4, params.H = 3, params.P = 8000, params.A = 16667, params.CropWidth = 4, params.CropHeight = 3;
  try {
    Interlace({}, params, work, strips, {}, MemoryPhotos().Loader());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
}

// W = 1280, N = 11: the sheet's last column has no strip column, and nothing reads it.
TEST(MapSubPixels, WidestStripColumnIsTheLastOneRead) {
  InterlaceParams params;
  params.W = 1280, params.H = 2, params.P = 12792, params.A = 16667;
  std::vector<Picture> strips;
  for (int k = 0; k < 11; ++k) strips.push_back(EncodedView(k, 350, 2));
  Picture reference, fast;
  MapSubPixels(strips, params, reference, {EnginePath::Reference, 1});
  MapSubPixels(strips, params, fast, {EnginePath::Fast, 3});
  EXPECT_EQ(reference, fast);
  strips[3] = EncodedView(3, 349, 2);
  EXPECT_THROW(MapSubPixels(strips, params, fast), Error);
}

}  // namespace
}  // namespace vyrn
