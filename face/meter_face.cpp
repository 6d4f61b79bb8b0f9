#include "face/meter_face.h"

#include <array>
#include <string>


namespace {

constexpr ColourNumber FaceColour = BlackColour;
constexpr ColourNumber ScaleColour = WhiteColour;  // ticks, needles, numerals
constexpr ColourNumber OutlineColour = BlackColour;

constexpr int TickPenWidth = 2;
constexpr int NeedlePenWidth = 3;

constexpr int LampTop = 30;
constexpr int LampSize = 14;

// The four strips of the frame, between (0, 0)-(460, 160) and
// (18, 18)-(442, 142), meeting along the corner diagonals.
constexpr std::array<Point, 4> FrameTop{{{0, 0}, {18, 18}, {442, 18}, {460, 0}}};
constexpr std::array<Point, 4> FrameLeft{{{0, 0}, {18, 18}, {18, 142}, {0, 160}}};
constexpr std::array<Point, 4> FrameRight{{{460, 0}, {442, 18}, {442, 142}, {460, 160}}};
constexpr std::array<Point, 4> FrameBottom{{{0, 160}, {18, 142}, {442, 142}, {460, 160}}};

}  // namespace

void PaintFace(Canvas& canvas, FaceState& tips, int width, int height) {
  canvas.Pen.Color = ScaleColour;
  canvas.Brush.Color = FaceColour;
  canvas.FillRect(Rect{0, 0, width, height});
  DrawScaleTicks(canvas);
  DrawNumerals(canvas, LeftPivot);
  DrawNumerals(canvas, RightPivot);
  DrawBezel(canvas);
  // The needles are gone with the old face: the next update has nothing to
  // erase and draws both needles from their pivots.
  tips.LeftTip = LeftPivot;
  tips.RightTip = RightPivot;
  tips.NeedlesWhole = false;
  for (LampLook& lamp : tips.Lamps) lamp = LampLook{};  // the lamps are gone too
}

void DrawScaleTicks(Canvas& canvas) {
  canvas.Pen.Color = ScaleColour;
  canvas.Brush.Color = FaceColour;
  for (uint8_t u : ScaleMarks) DrawTick(canvas, u);
}

void DrawTick(Canvas& canvas, int u) {
  canvas.Pen.Color = ScaleColour;
  canvas.Pen.Width = TickPenWidth;
  const double a = DialAngle(u);
  canvas.Line(DialPoint(a, TickInnerRadius, LeftPivot), DialPoint(a, TickOuterRadius, LeftPivot));
  canvas.Line(DialPoint(a, TickInnerRadius, RightPivot), DialPoint(a, TickOuterRadius, RightPivot));
}

void DrawNumerals(Canvas& canvas, Point pivot) {
  for (int k = 1; k <= 7; ++k) {
    canvas.Font.Size = 10;
    canvas.Font.Color = ScaleColour;
    canvas.Font.Name = "arial";
    const Point anchor = DialPoint(DialAngle(NumeralMarks[k - 1]), NumeralRadius, pivot);
    canvas.WriteText(anchor.x, anchor.y, std::to_string(k));
  }
}

void DrawBezel(Canvas& canvas) {
  // The outline keeps the pen width in force.
  canvas.Pen.Color = OutlineColour;
  canvas.Brush.Color = FrameTopColour;
  canvas.Polygon(FrameTop);
  canvas.Brush.Color = FrameSideColour;
  canvas.Polygon(FrameLeft);
  canvas.Polygon(FrameRight);
  canvas.Brush.Color = FrameBottomColour;
  canvas.Polygon(FrameBottom);
  canvas.Brush.Color = FaceColour;
}

void DrawNeedles(Canvas& canvas, FaceState& tips, int left, int right) {
  const double aL = DialAngle(left);
  const double aR = DialAngle(right);
  const Point leftTip = DialPoint(aL, NeedleRadius, LeftPivot);
  const Point rightTip = DialPoint(aR, NeedleRadius, RightPivot);
  if (tips.NeedlesWhole && leftTip == tips.LeftTip && rightTip == tips.RightTip) {
    // Erasing the needles and drawing them again where they are would give
    // the same pixels; the state is what the ticks and needles leave.
    canvas.Brush.Color = FaceColour;
    canvas.Pen.Width = NeedlePenWidth;
    canvas.Pen.Color = ScaleColour;
    return;
  }

  canvas.SetClipRect(NeedleClip);

  // The pen width is still the needles' own (nothing between two updates
  // changes it), so the black lines cover exactly the white ones.
  canvas.Pen.Color = FaceColour;
  canvas.Line(RightPivot, tips.RightTip);
  canvas.Line(LeftPivot, tips.LeftTip);

  // An erased needle may have cut through a tick.
  DrawScaleTicks(canvas);

  canvas.Pen.Width = NeedlePenWidth;
  canvas.Pen.Color = ScaleColour;
  canvas.Line(RightPivot, rightTip);
  tips.RightTip = rightTip;
  canvas.Line(LeftPivot, leftTip);
  tips.LeftTip = leftTip;
  tips.NeedlesWhole = true;

  canvas.RemoveClip();
}

void DrawOverloadLamp(Canvas& canvas, int x, bool lit) {
  canvas.Brush.Color = lit ? LampLitColour : LampDarkColour;
  // The outline keeps the pen width in force.
  canvas.Pen.Color = OutlineColour;
  canvas.Ellipse(x, LampTop, x + LampSize, LampTop + LampSize);
}

void DrawOverloadLamp(Canvas& canvas, FaceState& face, int x, bool lit) {
  LampLook& look = face.Lamps[x == LeftLampX ? 0 : 1];
  if (look.Drawn && look.Lit == lit && look.OutlineWidth == canvas.Pen.Width) {
    // Already on the canvas as this drawing would leave it.
    canvas.Brush.Color = lit ? LampLitColour : LampDarkColour;
    canvas.Pen.Color = OutlineColour;
    return;
  }
  DrawOverloadLamp(canvas, x, lit);
  look = LampLook{true, lit, canvas.Pen.Width};
}

void RedrawNumeralsAndBezel(Canvas& canvas, FaceState& face) {
  DrawNumerals(canvas, LeftPivot);
  DrawNumerals(canvas, RightPivot);
  DrawBezel(canvas);
  // The frame's outline may cover the needles' lowest row.
  face.NeedlesWhole = false;
}
