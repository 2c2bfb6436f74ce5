// What the alignment recovers from views with known misalignment: synthetic scenes made in code
// and real views turned by hand, and the refusals of sequences that cannot be aligned.
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "align/Align.h"
#include "photos/PictureLoading.h"
#include "samples/LayeredScene.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;
using scene::Misalignment;
using scene::Point;

constexpr double kPi = 3.14159265358979323846;

scene::Scene Layered(std::int32_t w, std::int32_t h) {
  scene::Scene s;
  s.Width = w, s.Height = h;
  s.BackgroundDisparity = -1.5;
  s.Discs = {{w * 0.25, h * 0.35, h * 0.18, 3.0, 11}, {w * 0.7, h * 0.6, h * 0.22, 6.0, 12},
             {w * 0.5, h * 0.5, h * 0.12, 9.0, 13}};
  return s;
}

// Where frame pixel (X, Y) of view `i` shows the ideal view.
Point Ideal(const scene::Scene& s, const Misalignment& m, const ViewMap& v, double X, double Y) {
  return scene::ToIdeal(s, m, {v.M[0] * X + v.M[1] * Y + v.M[2], v.M[3] * X + v.M[4] * Y + v.M[5]});
}

// The frame pixel of an alignment that shows point p of view v's photo.
Point FramePixel(const ViewMap& v, Point p) {
  const double det = v.M[0] * v.M[4] - v.M[1] * v.M[3];
  const double dx = p.X - v.M[2], dy = p.Y - v.M[5];
  return {(v.M[4] * dx - v.M[1] * dy) / det, (v.M[0] * dy - v.M[3] * dx) / det};
}

// The largest vertical disparity left between each view and the middle one over the frame's
// corners and centre, and the largest turn left, in degrees. Real views carry a little vertical
// disparity of their own: `own`, the alignment of the untouched views, is then the measure of
// where the points should lie; without it the ideal views are.
struct Left {
  double vertical = 0, degrees = 0;
};
Left Residual(const scene::Scene& s, const std::vector<Misalignment>& mis, const Alignment& a,
              const Alignment* own = nullptr) {
  Left left;
  const std::size_t middle = mis.size() / 2;
  const double W = a.FrameWidth - 1, H = a.FrameHeight - 1;
  const auto at = [&](std::size_t i, double X, double Y) {
    const Point u = Ideal(s, mis[i], a.Views[i], X, Y);
    return own ? FramePixel(own->Views[i], u) : u;
  };
  const double points[5][2] = {{0, 0}, {W, 0}, {0, H}, {W, H}, {W / 2, H / 2}};
  for (std::size_t i = 0; i < mis.size(); ++i) {
    for (const auto& p : points) left.vertical = std::max(left.vertical, std::abs(at(i, p[0], p[1]).Y - at(middle, p[0], p[1]).Y));
    const Point u0 = at(i, 0, 0), u1 = at(i, W, 0), r0 = at(middle, 0, 0), r1 = at(middle, W, 0);
    const double turn = std::atan2(u1.Y - u0.Y, u1.X - u0.X) - std::atan2(r1.Y - r0.Y, r1.X - r0.X);
    left.degrees = std::max(left.degrees, std::abs(turn) * 180 / kPi);
  }
  return left;
}

// Every frame pixel of every view shows the photo: the frame lies inside each photo.
void ExpectFrameInsidePhotos(const Alignment& a) {
  ASSERT_GT(a.FrameWidth, 0);
  ASSERT_GT(a.FrameHeight, 0);
  for (const ViewMap& v : a.Views)
    for (const double X : {0.0, a.FrameWidth - 1.0})
      for (const double Y : {0.0, a.FrameHeight - 1.0}) {
        const double x = v.M[0] * X + v.M[1] * Y + v.M[2], y = v.M[3] * X + v.M[4] * Y + v.M[5];
        EXPECT_GE(x, -1e-6);
        EXPECT_GE(y, -1e-6);
        EXPECT_LE(x, v.PhotoWidth - 1 + 1e-6);
        EXPECT_LE(y, v.PhotoHeight - 1 + 1e-6);
      }
}

struct SceneCase {
  const char* name;
  std::int32_t w, h;
  double disparityPerRow;  // a ground plane nearing the camera from top to bottom
  std::vector<Misalignment> views;
};

TEST(Align, RecoversKnownMisalignmentOfSyntheticScenes) {
  const SceneCase cases[] = {
      {"five views",
       720,
       540,
       0,
       {{0.8, 1.01, 3, 4}, {-0.5, 0.99, -2, -3}, {0.3, 1.0, 0, 2}, {1.2, 1.015, 5, -6}, {-1.0, 0.985, 1, 5}}},
      {"ground plane", 720, 540, 8.0 / 540, {{2.0, 1.0, 0, 3}, {-1.5, 1.02, 0, -4}, {0, 1, 0, 0}, {0.7, 0.98, 0, 6}}},
      {"reduced copy", 1500, 1050, 0, {{-3.0, 1.03, 4, 9}, {0.4, 1.0, 0, -2}, {2.5, 0.97, -3, 7}}},
      // The middle photo itself held turned: its rows do not run along the baseline, and the
      // ground's parallax, growing down the picture, would read as a change of scale.
      {"turned middle photo", 720, 540, 24.0 / 540,
       {{0.5, 1.0, 0, 3}, {-0.8, 1.01, 0, -4}, {1.6, 1, 0, 2}, {0.2, 0.99, 0, 5}, {1.0, 1.0, 0, -3}}},
  };
  for (const SceneCase& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Scene s = Layered(c.w, c.h);
    s.DisparityPerRow = c.disparityPerRow;
    const int n = static_cast<int>(c.views.size());
    std::vector<Picture> views;
    for (int i = 0; i < n; ++i) views.push_back(scene::RenderView(s, i, n, c.views[static_cast<std::size_t>(i)]));
    std::vector<const Picture*> pointers;
    for (const Picture& p : views) pointers.push_back(&p);
    for (const KeyMode mode : {KeyMode::None, KeyMode::Auto}) {
      const Alignment a = AlignPictures(pointers, {mode});
      const Left left = Residual(s, c.views, a);
      EXPECT_LE(left.vertical, 0.2);
      EXPECT_LE(left.degrees, 0.05);
      ExpectFrameInsidePhotos(a);
      if (mode == KeyMode::None) {
        for (const ViewMap& v : a.Views) EXPECT_EQ(v.ShiftX, 0.0);
      }
    }
  }
}

// The key subject, a disc standing in front, keeps its place across the aligned views; without
// a key point the middle of the frame is put at zero disparity, which the big central disc holds.
TEST(Align, KeySubjectAndConvergenceStandStill) {
  scene::Scene s = Layered(720, 540);
  s.Discs.push_back({360, 270, 130, 12.0, 14});  // the key subject, filling the frame's centre third
  const std::vector<Misalignment> mis = {
      {1.0, 1.01, 20, 3}, {-0.7, 0.99, -10, -4}, {0.2, 1, 5, 1}, {0.9, 1.01, -15, 5}, {-0.4, 1.0, 8, -2}};
  const int n = 5;
  std::vector<Picture> views;
  for (int i = 0; i < n; ++i) views.push_back(scene::RenderView(s, i, n, mis[static_cast<std::size_t>(i)]));
  std::vector<const Picture*> pointers;
  for (const Picture& p : views) pointers.push_back(&p);
  const std::size_t subject = s.Discs.size() - 1;
  // A point of the subject a little off its centre, as the first photo shows it.
  Point inFirst = scene::DiscCentre(s, subject, 0, n);
  inFirst.X += 40, inFirst.Y -= 30;
  const Point stored = scene::ToStored(s, mis[0], inFirst);
  for (const KeyMode mode : {KeyMode::Point, KeyMode::Auto}) {
    SCOPED_TRACE(mode == KeyMode::Point ? "key point" : "automatic");
    const Alignment a = AlignPictures(pointers, {mode, stored.X, stored.Y});
    // Where each aligned view shows that point of the subject: solve Ideal(X, Y) = its ideal place.
    double firstX = 0;
    for (int i = 0; i < n; ++i) {
      const ViewMap& v = a.Views[static_cast<std::size_t>(i)];
      Point target = scene::DiscCentre(s, subject, i, n);
      target.X += 40, target.Y -= 30;
      const Point want = scene::ToStored(s, mis[static_cast<std::size_t>(i)], target);
      const double X = FramePixel(v, want).X;
      if (i == 0) firstX = X;
      EXPECT_NEAR(X, firstX, mode == KeyMode::Point ? 1.0 : 2.0) << "view " << i;
    }
  }
}

// Two views of a stereo camera, 640 x 480, 2 pixels apart in height and 102 sideways: merged as
// shot the screen would show a parallax of 16 % of the width. Aligned, the vertical offset goes
// and the middle of the frame comes to the screen's plane.
TEST(Align, FarApartStereoPairConverges) {
  scene::Scene s;
  s.Width = 640, s.Height = 480;
  s.BackgroundDisparity = 96;  // the far wall
  s.Discs = {{320, 240, 150, 102, 21}, {150, 120, 60, 108, 22}};
  const std::vector<Misalignment> mis = {{0, 1, 0, 1}, {0, 1, 0, -1}};
  const Picture left = scene::RenderView(s, 0, 2, mis[0]), right = scene::RenderView(s, 1, 2, mis[1]);
  const Alignment a = AlignPictures({&left, &right}, {});
  EXPECT_LE(Residual(s, mis, a).vertical, 0.2);
  // The central disc's centre stands at the same frame pixel in both views.
  double xs[2];
  for (int i = 0; i < 2; ++i)
    xs[i] = FramePixel(a.Views[std::size_t(i)], scene::ToStored(s, mis[std::size_t(i)], scene::DiscCentre(s, 0, i, 2))).X;
  EXPECT_NEAR(xs[0], xs[1], 1.0);
  // Both views lose the 102 pixels of the shift from the frame's width, no more.
  EXPECT_GE(a.FrameWidth, 640 - 102 - 4);
}

TEST(Align, RefusesWhatCannotBeAligned) {
  scene::Scene s = Layered(640, 480);
  scene::Scene other = s;
  other.Seed = 99;
  for (scene::Disc& d : other.Discs) d.Seed += 50;
  const Picture a = scene::RenderView(s, 0, 3, {});
  const Picture b = scene::RenderView(s, 1, 3, {});
  const Picture elsewhere = scene::RenderView(other, 2, 3, {});
  const Picture turned = scene::RenderView(s, 2, 3, {14, 1, 0, 0});
  const Picture grown = scene::RenderView(s, 2, 3, {0, 1.3, 0, 0});
  Picture flat(640, 480);
  flat.Fill(90, 100, 110);
  struct Case {
    const char* name;
    const Picture* last;
    std::string message;
  } cases[] = {
      {"different scenes", &elsewhere, "matching features, at least 40 needed"},
      {"nothing to match", &flat, "0 matching features, at least 40 needed"},
      {"turned too far", &turned, "the views are turned by 14.0 degrees, more than 10 degrees"},
      {"scaled too far", &grown, "the views differ in scale by 30 %, more than 20 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      AlignPictures({&a, &b, c.last}, {});
      ADD_FAILURE() << "aligned";
    } catch (const AlignError& e) {
      EXPECT_EQ(e.Index, 2u);
      EXPECT_EQ(e.Other, 1u);
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
  }
  EXPECT_THROW(AlignPictures({&a, &b}, {KeyMode::Point, 640, 10}), Error);
}

// Real photographs, each turned, scaled and shifted by hand: the Tsukuba views, from five places in
// a row a few pixels apart, with small shifts; and a rectified stereo pair 741 pixels wide, far
// apart (up to 60 pixels of parallax), the left photo turned, both scaled and shifted up and down
// by as much as a hand-held camera does, once with the middle (right) photo level and once with
// it turned too, so that its rows no longer run along the parallax.
TEST(Align, RecoversKnownMisalignmentOfRealViews) {
  struct RealCase {
    const char* folder;
    std::vector<std::string> files;
    std::vector<Misalignment> mis;
  };
  std::vector<std::string> tsukuba;
  for (int i = 1; i <= 5; ++i) tsukuba.push_back("scene1.row3.col" + std::to_string(i) + ".png");
  const RealCase cases[] = {
      {"multiview-tsukuba-5views",
       tsukuba,
       {{1.5, 1.02, 2, 3}, {-0.8, 0.99, -1, -2}, {0, 1, 0, 0}, {0.6, 1.01, 1, 4}, {-1.2, 0.985, 0, -3}}},
      {"stereo-pair-middlebury2014-skimage",
       {"motorcycle_left.png", "motorcycle_right.png"},
       {{1.2, 1.015, 2, 14}, {0, 0.99, -3, -12}}},
      {"stereo-pair-middlebury2014-skimage",
       {"motorcycle_left.png", "motorcycle_right.png"},
       {{1.2, 1.015, 2, 14}, {1.6, 0.99, -3, -12}}},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.folder << ", middle photo turned " << c.mis[c.files.size() / 2].Degrees);
    const fs::path dir = test::SharedData() / c.folder;
    if (!fs::exists(dir / c.files[0])) GTEST_SKIP() << "no sample files";
    const std::size_t n = c.files.size();
    std::vector<Picture> untouched(n), views;
    std::vector<const Picture*> pointers, untouchedPointers;
    for (std::size_t i = 0; i < n; ++i) {
      LoadPhotoFile((dir / c.files[i]).string(), untouched[i]);
      views.push_back(scene::Misalign(untouched[i], c.mis[i]));
      untouchedPointers.push_back(&untouched[i]);
    }
    for (const Picture& p : views) pointers.push_back(&p);
    scene::Scene frame;
    frame.Width = views[0].Width(), frame.Height = views[0].Height();
    const Alignment own = AlignPictures(untouchedPointers, {KeyMode::None});
    const Alignment a = AlignPictures(pointers, {KeyMode::None});
    const Left left = Residual(frame, c.mis, a, &own);
    EXPECT_LE(left.vertical, 0.2);
    EXPECT_LE(left.degrees, 0.05);
    ExpectFrameInsidePhotos(a);
  }
}

}  // namespace
}  // namespace vyrn
