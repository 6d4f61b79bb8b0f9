// All drawing on the meter window: the static face (background, ticks,
// numerals, bevelled frame), the overload lamps and the two needles.
#pragma once

#include "face/canvas.h"
#include "face/dial_geometry.h"
#include "face/scale.h"

// A lamp as last drawn: its state and the width of its outline.
struct LampLook {
  bool Drawn = false;
  bool Lit = false;
  int OutlineWidth = 0;
};

// What the canvas shows of the needles and lamps. The tips of the needles
// as last drawn: each needle runs from its dial's pivot to its tip. Both
// start at (0, 0). The rest lets an update that would change no pixel
// leave the canvas alone, 80 times a second.
struct FaceState {
  // The screen's scale the face is drawn at (scale.h): every coordinate,
  // radius, pen width and font size of the face is multiplied by it. A
  // full repaint takes it up; the updates until the next one keep to it.
  int Scale = 1;
  // In the canvas's pixels.
  Point LeftTip{0, 0};
  Point RightTip{0, 0};
  // The needles at the tips are whole: nothing has been drawn over them.
  bool NeedlesWhole = false;
  // The lamps as drawn since the last full repaint: left, right.
  LampLook Lamps[2];
};

inline constexpr ColourNumber FrameTopColour = RGBColor(32, 32, 26);
inline constexpr ColourNumber FrameSideColour = RGBColor(37, 37, 41);
inline constexpr ColourNumber FrameBottomColour = RGBColor(51, 51, 67);
inline constexpr ColourNumber LampLitColour = RGBColor(255, 0, 0);
inline constexpr ColourNumber LampDarkColour = RGBColor(41, 0, 0);

// In 96-dpi pixels, as every place below that takes a scale.
inline constexpr int LeftLampX = 200;
inline constexpr int RightLampX = 420;

// The face steps of a full repaint at tips.Scale: black background over
// (0, 0)-(width, height) (the canvas's pixels), ticks, numerals of both
// dials, the frame, and the tips reset to the pivots. (The meter rebuilds
// its scale table right after.)
void PaintFace(Canvas& canvas, FaceState& tips, int width, int height);

// Each of these draws at the given screen scale; pivots and lamp places
// are the 96-dpi ones.
void DrawScaleTicks(Canvas& canvas, int scale);
void DrawTick(Canvas& canvas, int u, int scale);
void DrawNumerals(Canvas& canvas, Point pivot, int scale);
void DrawBezel(Canvas& canvas, int scale);
// Erases the needles at the remembered tips, restores the ticks and draws
// the needles at the new readings (1 ... 255), all inside NeedleClip, at
// tips.Scale. When both needles are whole and stay where they are, that
// would change no pixel: only the drawing state is brought to where the
// update leaves it.
void DrawNeedles(Canvas& canvas, FaceState& tips, int left, int right);
void DrawOverloadLamp(Canvas& canvas, int x, bool lit, int scale);
// The same for the meter's lamp at x (LeftLampX or RightLampX), at
// face.Scale, left as it is when it already shows that state with the same
// outline.
void DrawOverloadLamp(Canvas& canvas, FaceState& face, int x, bool lit);
// After the settings dialog's OK: the numerals of both dials, then the
// frame, at face.Scale.
void RedrawNumeralsAndBezel(Canvas& canvas, FaceState& face);
