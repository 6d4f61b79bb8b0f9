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

std::array<Point, 4> Scaled(const std::array<Point, 4>& corners, int scale) {
  std::array<Point, 4> scaled;
  for (size_t i = 0; i < corners.size(); ++i) scaled[i] = Scaled(corners[i], scale);
  return scaled;
}

// The point on the dial at this angle and radius, computed at the scale
// (radius and pivot multiplied, then rounded), so that a larger face is
// drawn at its own resolution, not as the small one's points spread apart.
Point ScaledDialPoint(double angle, int radius, Point pivot, int scale) {
  return DialPoint(angle, radius * scale, Scaled(pivot, scale));
}

}  // namespace

void PaintFace(Canvas& canvas, FaceState& tips, int width, int height) {
  canvas.Pen.Color = ScaleColour;
  canvas.Brush.Color = FaceColour;
  canvas.FillRect(Rect{0, 0, width, height});
  DrawScaleTicks(canvas, tips.Scale);
  DrawNumerals(canvas, LeftPivot, tips.Scale);
  DrawNumerals(canvas, RightPivot, tips.Scale);
  DrawBezel(canvas, tips.Scale);
  // The needles are gone with the old face: the next update has nothing to
  // erase and draws both needles from their pivots.
  tips.LeftTip = Scaled(LeftPivot, tips.Scale);
  tips.RightTip = Scaled(RightPivot, tips.Scale);
  tips.NeedlesWhole = false;
  for (LampLook& lamp : tips.Lamps) lamp = LampLook{};  // the lamps are gone too
}

void DrawScaleTicks(Canvas& canvas, int scale) {
  canvas.Pen.Color = ScaleColour;
  canvas.Brush.Color = FaceColour;
  for (uint8_t u : ScaleMarks) DrawTick(canvas, u, scale);
}

void DrawTick(Canvas& canvas, int u, int scale) {
  canvas.Pen.Color = ScaleColour;
  canvas.Pen.Width = TickPenWidth * scale;
  const double a = DialAngle(u);
  canvas.Line(ScaledDialPoint(a, TickInnerRadius, LeftPivot, scale),
              ScaledDialPoint(a, TickOuterRadius, LeftPivot, scale));
  canvas.Line(ScaledDialPoint(a, TickInnerRadius, RightPivot, scale),
              ScaledDialPoint(a, TickOuterRadius, RightPivot, scale));
}

void DrawNumerals(Canvas& canvas, Point pivot, int scale) {
  for (int k = 1; k <= 7; ++k) {
    canvas.Font.Size = 10;
    canvas.Font.Scale = scale;
    canvas.Font.Color = ScaleColour;
    canvas.Font.Name = "arial";
    const Point anchor = ScaledDialPoint(DialAngle(NumeralMarks[k - 1]), NumeralRadius, pivot, scale);
    canvas.WriteText(anchor.x, anchor.y, std::to_string(k));
  }
}

void DrawBezel(Canvas& canvas, int scale) {
  // The outline keeps the pen width in force.
  canvas.Pen.Color = OutlineColour;
  canvas.Brush.Color = FrameTopColour;
  canvas.Polygon(Scaled(FrameTop, scale));
  canvas.Brush.Color = FrameSideColour;
  canvas.Polygon(Scaled(FrameLeft, scale));
  canvas.Polygon(Scaled(FrameRight, scale));
  canvas.Brush.Color = FrameBottomColour;
  canvas.Polygon(Scaled(FrameBottom, scale));
  canvas.Brush.Color = FaceColour;
}

void DrawNeedles(Canvas& canvas, FaceState& tips, int left, int right) {
  const int scale = tips.Scale;
  const Point leftPivot = Scaled(LeftPivot, scale);
  const Point rightPivot = Scaled(RightPivot, scale);
  const Point leftTip = ScaledDialPoint(DialAngle(left), NeedleRadius, LeftPivot, scale);
  const Point rightTip = ScaledDialPoint(DialAngle(right), NeedleRadius, RightPivot, scale);
  if (tips.NeedlesWhole && leftTip == tips.LeftTip && rightTip == tips.RightTip) {
    // Erasing the needles and drawing them again where they are would give
    // the same pixels; the state is what the ticks and needles leave.
    canvas.Brush.Color = FaceColour;
    canvas.Pen.Width = NeedlePenWidth * scale;
    canvas.Pen.Color = ScaleColour;
    return;
  }

  canvas.SetClipRect(Scaled(NeedleClip, scale));

  // The pen width is still the needles' own (nothing between two updates
  // changes it), so the black lines cover exactly the white ones.
  canvas.Pen.Color = FaceColour;
  canvas.Line(rightPivot, tips.RightTip);
  canvas.Line(leftPivot, tips.LeftTip);

  // An erased needle may have cut through a tick.
  DrawScaleTicks(canvas, scale);

  canvas.Pen.Width = NeedlePenWidth * scale;
  canvas.Pen.Color = ScaleColour;
  canvas.Line(rightPivot, rightTip);
  tips.RightTip = rightTip;
  canvas.Line(leftPivot, leftTip);
  tips.LeftTip = leftTip;
  tips.NeedlesWhole = true;

  canvas.RemoveClip();
}

void DrawOverloadLamp(Canvas& canvas, int x, bool lit, int scale) {
  canvas.Brush.Color = lit ? LampLitColour : LampDarkColour;
  // The outline keeps the pen width in force.
  canvas.Pen.Color = OutlineColour;
  canvas.Ellipse(x * scale, LampTop * scale, (x + LampSize) * scale, (LampTop + LampSize) * scale);
}

void DrawOverloadLamp(Canvas& canvas, FaceState& face, int x, bool lit) {
  LampLook& look = face.Lamps[x == LeftLampX ? 0 : 1];
  if (look.Drawn && look.Lit == lit && look.OutlineWidth == canvas.Pen.Width) {
    // Already on the canvas as this drawing would leave it.
    canvas.Brush.Color = lit ? LampLitColour : LampDarkColour;
    canvas.Pen.Color = OutlineColour;
    return;
  }
  DrawOverloadLamp(canvas, x, lit, face.Scale);
  look = LampLook{true, lit, canvas.Pen.Width};
}

void RedrawNumeralsAndBezel(Canvas& canvas, FaceState& face) {
  DrawNumerals(canvas, LeftPivot, face.Scale);
  DrawNumerals(canvas, RightPivot, face.Scale);
  DrawBezel(canvas, face.Scale);
  // The frame's outline may cover the needles' lowest row.
  face.NeedlesWhole = false;
}
