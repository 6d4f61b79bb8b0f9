// What the meter relies on from whatever canvas draws its face, 80 times a
// second: a needle drawn again in the face colour, with the ticks it cut
// drawn again, leaves no trace; a lamp put out covers every pixel it had
// when lit; an update that would change nothing is skipped without a
// difference; the needles never reach below the frame's inner edge; and the
// damage a canvas reports covers every pixel it changed, since only that
// box is copied to the window.
//
// One source, built twice: in the Linux build against X11Canvas (X11 core
// drawing on the test X server), in the Windows build against GdiCanvas
// (GDI, under Wine). Each test runs at the screen scales 1 and 2: at 2
// every coordinate, radius and pen width of the face is doubled, and the
// same must hold. Pixel positions that only one canvas gives are tested
// beside that canvas (face_pixels_test.cpp for X11; gdi_match_test.cpp
// compares the two within a pixel, or two at scale 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "face/meter_face.h"
#include "tests/face/face_image.h"

#ifdef _WIN32
#include "platform/windows/gdi_canvas.h"
using FaceCanvas = GdiCanvas;
#else
#include "platform/linux/fltk/x11_canvas.h"
using FaceCanvas = X11Canvas;
#endif

namespace {

// In 96-dpi pixels: the canvas is this size times the scale.
constexpr int ClientWidth = 462;
constexpr int ClientHeight = 210;

std::string ScaleName(const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); }


// The first pixel where two images differ, and how many do, for failure
// messages.
std::string Differences(const FaceImage& a, const FaceImage& b) {
  int count = 0;
  std::string first = "no difference";
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y) && count++ == 0)
        first = "first difference at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + Rgb(a.At(x, y)) +
                " vs " + Rgb(b.At(x, y));
  return std::to_string(count) + " pixels differ, " + first;
}

std::string ToString(Rect r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

class FaceUpdates : public ::testing::TestWithParam<int> {
 protected:
  FaceUpdates() { face.Scale = S; }

  void TearDown() override {
    if (!HasFailure()) return;
    // Keep what the failing test drew, to look at.
    const char* dir = std::getenv("QUORVEL_BINARY_DIR");
    const std::filesystem::path out =
        std::filesystem::path(dir ? dir : ".") / "display-failures" /
        (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ppm");
    std::filesystem::create_directories(out.parent_path());
    WritePpm(out, Snap(canvas));
    std::fprintf(stderr, "image written to %s\n", out.string().c_str());
  }

  void Repaint() { PaintFace(canvas, face, W, H); }

  const int S = GetParam();
  const int W = ClientWidth * S;
  const int H = ClientHeight * S;
  FaceCanvas canvas{W, H};
  FaceState face;
};

INSTANTIATE_TEST_SUITE_P(Scales, FaceUpdates, ::testing::Values(1, 2), ScaleName);

TEST_P(FaceUpdates, NeedleUpdatesNeverTouchTheFrameBottomOrBelow) {
  Repaint();
  const FaceImage before = Snap(canvas);
  const int readings[][2] = {{1, 255}, {255, 1}, {128, 128}, {60, 200}, {1, 1}, {255, 255}, {17, 240}};
  const int frameBottom = 142 * S;
  for (const auto& r : readings) {
    DrawNeedles(canvas, face, r[0], r[1]);
    const std::vector<ColourNumber> below = canvas.ReadPixels(Rect{0, frameBottom, W, H});
    EXPECT_TRUE(std::equal(below.begin(), below.end(), before.pixels.begin() + frameBottom * W))
        << "after readings " << r[0] << ", " << r[1];
  }
}

TEST_P(FaceUpdates, TheSameReadingsAgainChangeNothing) {
  Repaint();
  for (const auto& r : {std::pair{1, 255}, std::pair{128, 130}, std::pair{237, 237}, std::pair{89, 56}}) {
    DrawNeedles(canvas, face, r.first, r.second);
    const FaceImage once = Snap(canvas);
    DrawNeedles(canvas, face, r.first, r.second);
    const FaceImage twice = Snap(canvas);
    EXPECT_TRUE(once == twice) << "readings " << r.first << ", " << r.second << ": " << Differences(once, twice);
  }
}

// After any sequence of updates the image is exactly a fresh face with the
// last needles on it: each erase takes away every pixel of the old needle and
// nothing else, the ticks it cut are whole again, and the new needles lie on
// top of the ticks they cross.
TEST_P(FaceUpdates, MovedNeedlesLeaveNoTrace) {
  auto fresh = [this](int left, int right) {
    FaceCanvas other(W, H);
    FaceState otherFace;
    otherFace.Scale = S;
    PaintFace(other, otherFace, W, H);
    DrawNeedles(other, otherFace, left, right);
    return Snap(other);
  };
  Repaint();
  // 237 -> 1 crosses the whole scale; the others sit on every tick (0 is
  // below the scale's first reading, 1 lies on it), at both ends and in the
  // middle, or move by one unit, where the old and new needles overlap.
  const int moves[][2] = {{237, 237}, {1, 1},     {130, 255}, {255, 130}, {128, 129}, {129, 128}, {25, 204},
                          {26, 203},  {56, 170},  {89, 237},  {204, 25},  {237, 1},   {1, 237},   {255, 255},
                          {128, 128}, {170, 56},  {1, 255},   {255, 1}};
  for (const auto& m : moves) {
    DrawNeedles(canvas, face, m[0], m[1]);
    const FaceImage image = Snap(canvas);
    const FaceImage expected = fresh(m[0], m[1]);
    EXPECT_TRUE(image == expected) << "needles at " << m[0] << ", " << m[1] << ": " << Differences(image, expected);
  }
}

// A full repaint forgets the needles: the next update erases nothing (its
// erase lines run from pivot to pivot, not to the tips as they were before,
// at start (0, 0)) and draws both needles up from the pivots, visible from
// the frame's inner edge (y 141, at scale 1) to the tips.
TEST_P(FaceUpdates, FirstUpdateAfterARepaintDrawsBothNeedlesFromThePivots) {
  ASSERT_EQ(face.LeftTip, (Point{0, 0}));
  Repaint();
  const FaceImage before = Snap(canvas);
  DrawNeedles(canvas, face, 128, 128);
  const FaceImage image = Snap(canvas);
  int changed = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (image.At(x, y) != before.At(x, y)) {
        ++changed;
        ASSERT_EQ(Rgb(image.At(x, y)), Rgb(WhiteColour)) << "at (" << x << ", " << y << ")";
      }
  // Two needles 3 pixels wide and about 70 long, each length times the scale.
  EXPECT_GT(changed, 2 * 3 * 70 * S * S);
  for (Point pivot : {LeftPivot, RightPivot}) {
    const int x = pivot.x * S;
    EXPECT_EQ(Rgb(image.At(x, 142 * S - 1)), Rgb(WhiteColour));
    EXPECT_EQ(Rgb(image.At(x, 66 * S)), Rgb(WhiteColour));
    EXPECT_EQ(Rgb(image.At(x, 142 * S)), Rgb(BlackColour));
  }
}

// A lamp lit and put out again leaves the face as the dark lamp alone did,
// with the outline widths the meter leaves in force: 2 after a repaint, 3
// once the needles have been drawn (a lamp lit right after a repaint may be
// put out after the needles, with the wider outline); each times the scale.
TEST_P(FaceUpdates, ALampLitAndPutOutLeavesNoTrace) {
  const struct {
    int litOutline;
    int darkOutline;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {2, 3}};
  for (const auto& c : cases) {
    for (int x : {LeftLampX, RightLampX}) {
      const std::string which = "lamp at x " + std::to_string(x) + ", lit with outline " +
                                std::to_string(c.litOutline) + ", put out with " + std::to_string(c.darkOutline);
      Repaint();
      DrawNeedles(canvas, face, 200, 200);
      canvas.Pen.Width = c.darkOutline * S;
      DrawOverloadLamp(canvas, x, false, S);
      const FaceImage dark = Snap(canvas);

      Repaint();
      DrawNeedles(canvas, face, 200, 200);
      canvas.Pen.Width = c.litOutline * S;
      DrawOverloadLamp(canvas, x, true, S);
      EXPECT_FALSE(Snap(canvas) == dark) << which << ": the lit lamp does not show";
      canvas.Pen.Width = c.darkOutline * S;
      DrawOverloadLamp(canvas, x, false, S);
      const FaceImage image = Snap(canvas);
      EXPECT_TRUE(image == dark) << which << ": " << Differences(image, dark);
    }
  }
}

// Each drawing operation, with the pen widths and font size the face uses
// at the scale, on a canvas filled with a colour the operation does not
// draw: every pixel it changed lies in the damage it reports, with and
// without a clip.
TEST_P(FaceUpdates, TheDamageCoversEveryPixelAnOperationChanges) {
  constexpr ColourNumber Ground = RGBColor(0, 128, 255);
  const struct {
    const char* what;
    void (*draw)(Canvas&);
  } operations[] = {
      {"a line down to the right", [](Canvas& c) { c.Line({50, 40}, {160, 120}); }},
      {"a line up to the left", [](Canvas& c) { c.Line({160, 120}, {50, 40}); }},
      {"a steep line", [](Canvas& c) { c.Line({100, 20}, {107, 150}); }},
      {"a level line", [](Canvas& c) { c.Line({30, 90}, {200, 90}); }},
      {"a needle at 255",
       [](Canvas& c) { c.Line(LeftPivot, DialPoint(DialAngle(255), NeedleRadius, LeftPivot)); }},
      {"a polygon",
       [](Canvas& c) {
         const Point triangle[] = {{60, 40}, {150, 70}, {80, 130}};
         c.Polygon(triangle);
       }},
      {"a lamp-sized circle", [](Canvas& c) { c.Ellipse(95, 55, 109, 69); }},
      {"an ellipse", [](Canvas& c) { c.Ellipse(40, 50, 140, 90); }},
      {"a rectangle", [](Canvas& c) { c.FillRect(Rect{90, 58, 120, 66}); }},
      {"text", [](Canvas& c) { c.WriteText(150, 55, "4"); }},
  };
  const Rect clips[] = {Rect{0, 0, W, H}, Rect{100, 60, 190, 120}};  // cuts through each
  for (const auto& op : operations) {
    for (int width : {1, 2 * S, 3 * S}) {
      for (const Rect& clip : clips) {
        const std::string which =
            std::string(op.what) + ", pen width " + std::to_string(width) + ", clip " + ToString(clip);
        canvas.Brush.Color = Ground;
        canvas.FillRect(Rect{0, 0, W, H});
        const FaceImage before = Snap(canvas);
        canvas.TakeDamage();
        canvas.Pen.Width = width;
        canvas.Pen.Color = WhiteColour;
        canvas.Brush.Color = LampLitColour;
        canvas.Font = CanvasFont{"arial", 10, WhiteColour, false, S};
        canvas.SetClipRect(clip);
        op.draw(canvas);
        canvas.RemoveClip();
        const Rect damage = canvas.TakeDamage();
        const FaceImage after = Snap(canvas);
        int changed = 0;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
            if (after.At(x, y) != before.At(x, y)) {
              ++changed;
              ASSERT_TRUE(x >= damage.left && x < damage.right && y >= damage.top && y < damage.bottom)
                  << which << ": (" << x << ", " << y << ") changed outside the damage " << ToString(damage);
              ASSERT_TRUE(x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
                  << which << ": (" << x << ", " << y << ") changed outside the clip";
            }
        EXPECT_GT(changed, 0) << which << ": nothing drawn";
      }
    }
  }
}

class SkippedUpdates : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Scales, SkippedUpdates, ::testing::Values(1, 2), ScaleName);

}  // namespace

// The meter skips a needle or lamp update that would change no pixel. Over a
// run of updates like the meter's (readings that often repeat, lamps asked
// for in the same state buffer after buffer, a settings OK, a repaint), the
// canvas must show exactly what drawing every update in full shows, and be
// left in the same drawing state.
TEST_P(SkippedUpdates, ChangeNoPixelAndNoDrawingState) {
  const int S = GetParam();
  const int W = ClientWidth * S;
  const int H = ClientHeight * S;
  FaceCanvas full{W, H}, skipping{W, H};
  FaceState fullFace, skippingFace;
  fullFace.Scale = skippingFace.Scale = S;
  auto same = [&](const std::string& step) {
    const FaceImage a = Snap(full), b = Snap(skipping);
    ASSERT_EQ(a, b) << step << ": " << Differences(a, b);
    ASSERT_EQ(full.Pen.Width, skipping.Pen.Width) << step;
    ASSERT_EQ(full.Pen.Color, skipping.Pen.Color) << step;
    ASSERT_EQ(full.Brush.Color, skipping.Brush.Color) << step;
  };
  auto repaint = [&] {
    PaintFace(full, fullFace, W, H);
    PaintFace(skipping, skippingFace, W, H);
  };
  auto buffer = [&](bool lampA, bool lampB, int left, int right, const std::string& step) {
    DrawOverloadLamp(full, LeftLampX, lampA, S);
    DrawOverloadLamp(full, RightLampX, lampB, S);
    DrawOverloadLamp(skipping, skippingFace, LeftLampX, lampA);
    DrawOverloadLamp(skipping, skippingFace, RightLampX, lampB);
    fullFace.NeedlesWhole = false;  // always erase and draw again
    DrawNeedles(full, fullFace, left, right);
    DrawNeedles(skipping, skippingFace, left, right);
    same(step);
  };
  repaint();
  buffer(false, false, 1, 1, "first buffer after a repaint (lamp outlines 2 px)");
  buffer(false, false, 1, 1, "the same again (lamp outlines now 3 px)");
  buffer(true, false, 130, 56, "a rise and an overload");
  buffer(true, false, 130, 56, "held");
  buffer(false, true, 129, 56, "one needle falls");
  // A settings OK: numerals and frame again, the frame's outline 3 px wide
  // (times the scale) across the needles' lowest row; then the same readings.
  DrawNumerals(full, LeftPivot, S);
  DrawNumerals(full, RightPivot, S);
  DrawBezel(full, S);
  RedrawNumeralsAndBezel(skipping, skippingFace);
  same("after the OK redraw");
  buffer(false, true, 129, 56, "same readings after the OK redraw");
  repaint();
  same("repaint");
  buffer(false, true, 129, 56, "same readings and lamps after a repaint");
  buffer(false, true, 255, 1, "full swing");
}
