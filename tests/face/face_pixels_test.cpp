// The meter face drawn for real through FLTK into an off-screen image on the
// test X server, and read back pixel by pixel: where X11 puts the ticks,
// numerals, frame strips, lamps and outlines. What any canvas must do
// alike (needles and lamps that leave no trace, skipped updates, the
// damage) is tested in face_updates_test.cpp, in both builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "face/meter_face.h"
#include "platform/linux/fltk/x11_canvas.h"
#include "tests/face/face_image.h"

std::ostream& operator<<(std::ostream& os, Rect r) {
  return os << '(' << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ')';
}

namespace {

constexpr int ClientWidth = 462;
constexpr int ClientHeight = 210;
constexpr ColourNumber Black = BlackColour;
constexpr ColourNumber White = WhiteColour;
constexpr ColourNumber Marker = RGBColor(0, 128, 255);  // a colour the face never uses


class FacePixels : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) return;
    // Keep what the failing test drew, to look at.
    const char* dir = std::getenv("QUORVEL_BINARY_DIR");
    const std::filesystem::path out =
        std::filesystem::path(dir ? dir : ".") / "display-failures" /
        (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ppm");
    WritePpm(out, Snap(canvas));
    std::fprintf(stderr, "image written to %s\n", out.c_str());
  }

  void Repaint() { PaintFace(canvas, tips, ClientWidth, ClientHeight); }

  X11Canvas canvas{ClientWidth, ClientHeight};
  FaceState tips;
};

TEST_F(FacePixels, TickEndsAreWhiteAndTheFrameStripsHaveTheirColours) {
  Repaint();
  const FaceImage face = Snap(canvas);
  for (uint8_t u : ScaleMarks) {
    for (Point pivot : {LeftPivot, RightPivot}) {
      for (int radius : {TickInnerRadius, TickOuterRadius}) {
        const Point end = DialPoint(DialAngle(u), radius, pivot);
        EXPECT_EQ(Rgb(face.At(end)), Rgb(White)) << "tick " << int(u) << " at (" << end.x << ", " << end.y << ")";
      }
    }
  }
  const struct {
    const char* what;
    Point p;
    ColourNumber colour;
  } samples[] = {
      {"top strip", {230, 9}, FrameTopColour},        {"left strip", {9, 80}, FrameSideColour},
      {"right strip", {451, 80}, FrameSideColour},    {"bottom strip", {230, 151}, FrameBottomColour},
      {"top-left diagonal", {9, 9}, Black},           {"bottom-right diagonal", {451, 151}, Black},
      {"inner edge, top", {230, 18}, Black},          {"inner edge, bottom", {230, 142}, Black},
      {"face", {230, 100}, Black},                    {"below the frame", {230, 185}, Black},
      {"right of the frame", {461, 80}, Black},
  };
  for (const auto& s : samples) EXPECT_EQ(Rgb(face.At(s.p)), Rgb(s.colour)) << s.what;
}

// The "4" of each dial: Arial 10 points (13 pixels, Liberation Sans here),
// white on black, its cell's top-left at the anchor: the glyph stands in the
// cell's rows 3 to 11 (cap height below the ascent of 12).
TEST_F(FacePixels, NumeralFourStandsInItsCellWhiteOnBlack) {
  Repaint();
  const FaceImage face = Snap(canvas);
  for (int x : {118, 338}) {
    const Rect around{x - 10, 25, x + 20, 53};  // clear of the tick below
    const Rect ink = BoxOf(face, around, [](ColourNumber c) { return c != Black; });
    EXPECT_EQ(ink, (Rect{x, 38, x + 7, 47})) << "numeral 4 at x " << x;
    const Rect bright = BoxOf(face, around, [](ColourNumber c) { return RedOf(c) >= 200; });
    EXPECT_LT(bright.left, bright.right) << "no white in numeral 4 at x " << x;
    for (int y = around.top; y < around.bottom; ++y)
      for (int i = around.left; i < around.right; ++i) {
        const ColourNumber c = face.At(i, y);
        ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)) << "not grey at (" << i << ", " << y << ")";
      }
  }
}

// Text is opaque: its whole cell takes the brush colour, from the anchor on.
TEST_F(FacePixels, NumeralCellsAreFilledWithTheBrushFromTheirAnchors) {
  Repaint();
  canvas.Brush.Color = Marker;
  DrawNumerals(canvas, LeftPivot, 1);
  DrawNumerals(canvas, RightPivot, 1);
  const FaceImage image = Snap(canvas);
  for (Point pivot : {LeftPivot, RightPivot}) {
    for (uint8_t u : NumeralMarks) {
      const Point a = DialPoint(DialAngle(u), NumeralRadius, pivot);
      const Rect cell = BoxOf(image, Rect{a.x - 10, a.y - 10, a.x + 20, a.y + 25}, [](ColourNumber c) { return c == Marker; });
      EXPECT_EQ(cell, (Rect{a.x, a.y, a.x + 7, a.y + 15})) << "numeral at (" << a.x << ", " << a.y << ")";
    }
  }
}

// Lamps on a white patch, so that their black outline shows.
TEST_F(FacePixels, LampsFillTheirBoxesWithABlackOutline) {
  const struct {
    int x;
    bool lit;
    ColourNumber colour;
  } lamps[] = {{LeftLampX, true, LampLitColour},
               {LeftLampX, false, LampDarkColour},
               {RightLampX, true, LampLitColour},
               {RightLampX, false, LampDarkColour}};
  for (const auto& lamp : lamps) {
    Repaint();
    canvas.Brush.Color = White;
    canvas.FillRect(Rect{lamp.x - 5, 25, lamp.x + 19, 49});
    DrawNeedles(canvas, tips, 100, 100);
    DrawOverloadLamp(canvas, lamp.x, lamp.lit, 1);
    const FaceImage image = Snap(canvas);
    const int cx = lamp.x + 7;
    const std::string which = "lamp at x " + std::to_string(lamp.x) + (lamp.lit ? ", lit" : ", dark");
    EXPECT_EQ(Rgb(image.At(cx, 37)), Rgb(lamp.colour)) << which;
    for (Point edge : {Point{cx, 30}, Point{cx, 43}, Point{lamp.x, 37}, Point{lamp.x + 13, 37}})
      EXPECT_EQ(Rgb(image.At(edge)), Rgb(Black)) << which << ", edge (" << edge.x << ", " << edge.y << ")";
    // Only the lamp colour inside the outline, white outside it.
    const Rect fill = BoxOf(image, Rect{lamp.x - 5, 25, lamp.x + 19, 49}, [&](ColourNumber c) { return c == lamp.colour; });
    EXPECT_EQ(fill, (Rect{lamp.x + 2, 32, lamp.x + 12, 42})) << which;
    const Rect outline = BoxOf(image, Rect{lamp.x - 5, 25, lamp.x + 19, 49}, [](ColourNumber c) { return c == Black; });
    EXPECT_EQ(outline, (Rect{lamp.x - 1, 29, lamp.x + 15, 45})) << which;
  }
}

// The lamps take the pen width in force: 2 from the ticks right after a full
// repaint, 3 from the needles once they have been drawn.
TEST_F(FacePixels, LampOutlineIsAsWideAsThePenLeftByTheLastDrawing) {
  auto outlineRows = [&] {
    const FaceImage image = Snap(canvas);
    int rows = 0;
    for (int y = 25; y < 37; ++y) rows += image.At(LeftLampX + 7, y) == Black;
    return rows;
  };
  Repaint();
  canvas.Brush.Color = White;
  canvas.FillRect(Rect{190, 20, 225, 55});
  DrawOverloadLamp(canvas, LeftLampX, true, 1);
  EXPECT_EQ(outlineRows(), 2) << "first lamp after a repaint";

  canvas.FillRect(Rect{190, 20, 225, 55});  // the lamp left the brush red
  DrawNeedles(canvas, tips, 50, 50);
  DrawOverloadLamp(canvas, LeftLampX, true, 1);
  EXPECT_EQ(outlineRows(), 3) << "lamp after a needle update";
}

// The settings dialog's OK redraws numerals and frame between needle
// updates: the needle clip is gone by then, and the frame outline has the
// needles' pen width.
TEST_F(FacePixels, NumeralsAndFrameRedrawnAfterNeedleUpdatesAreWhole) {
  Repaint();
  const FaceImage face = Snap(canvas);
  DrawNeedles(canvas, tips, 40, 220);
  canvas.Brush.Color = Marker;
  canvas.FillRect(Rect{0, 0, ClientWidth, ClientHeight});
  canvas.Brush.Color = Black;
  DrawNumerals(canvas, LeftPivot, 1);
  DrawNumerals(canvas, RightPivot, 1);
  DrawBezel(canvas, 1);
  const FaceImage image = Snap(canvas);
  for (Point p : {Point{230, 9}, Point{9, 80}, Point{451, 80}, Point{230, 151}, Point{118, 44}, Point{338, 44}})
    EXPECT_EQ(Rgb(image.At(p)), Rgb(face.At(p))) << "at (" << p.x << ", " << p.y << ")";
  EXPECT_EQ(Rgb(image.At(230, 185)), Rgb(Marker)) << "the fill below the frame";
  // The outline along the top edge, centred on y = 0: one row of a 2-pixel
  // pen shows, two rows of a 3-pixel pen.
  auto outlineRows = [](const FaceImage& i) {
    int rows = 0;
    for (int y = 0; y < 9; ++y) rows += i.At(230, y) == Black;
    return rows;
  };
  EXPECT_EQ(outlineRows(face), 1);
  EXPECT_EQ(outlineRows(image), 2);
}

}  // namespace
