// The screen's scale: how many of its pixels stand for one pixel of the
// meter's 96-dpi layout, along each axis. The meter is laid out and its face
// is designed in 96-dpi pixels; on a high-density screen every length is
// multiplied by the scale and drawn at that size. A whole number, 1 to 4,
// chosen once at start by each platform's entry (and on Windows again when
// the window moves onto a monitor of another density).
#pragma once

#include "face/canvas.h"

inline constexpr int SmallestScale = 1;
inline constexpr int LargestScale = 4;

constexpr Point Scaled(Point p, int scale) { return Point{p.x * scale, p.y * scale}; }
constexpr Rect Scaled(Rect r, int scale) {
  return Rect{r.left * scale, r.top * scale, r.right * scale, r.bottom * scale};
}

// The scale for a screen of this many dots per inch: dpi / 96 rounded to
// nearest, halves up (144 gives 2, 120 gives 1), kept within 1 ... 4.
constexpr int ScaleForDpi(int dpi) {
  const int scale = (dpi + 48) / 96;
  return scale < SmallestScale ? SmallestScale : scale > LargestScale ? LargestScale : scale;
}
