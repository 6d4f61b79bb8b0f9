// The meter's Canvas on Windows: GDI drawing into an off-screen bitmap (a
// DIB section) that the meter window shows by copying it, and whose pixels
// can be read back.
//
// The pen, brush and font of the Canvas persist between operations, as the
// face painting expects; each operation selects GDI objects made from them.
// Lines wider than one pixel have round ends and joins; nothing is blended
// or antialiased but text, so a line drawn again in the background colour
// erases it exactly. Polygons and ellipses are filled with the brush and
// outlined with the pen, the outline centred on the edges (the ellipse's box
// right and bottom edges excluded). Text is drawn opaque: its cell is filled
// with the brush colour, its top-left corner at the given point; sizes are
// points at 96 pixels per inch.
//
// Lines, outlines, ellipses, fills and the clip give the very pixels that
// the Linux build's ImageCanvas gets from X11 (tests/face/gdi_match_test.cpp
// compares the two): those shapes are computed as the X server computes
// them and filled with GDI, where GDI's own pens would pick other pixels.
// Only text differs, inside its cells (another font rasteriser), and the
// wide outline of an ellipse that is no circle, which the face never draws.
#pragma once

#include <windows.h>

#include <vector>

#include "face/canvas.h"
#include "face/damage.h"

class GdiCanvas final : public Canvas {
 public:
  // The image starts black.
  GdiCanvas(int width, int height);
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }

  void Line(Point from, Point to) override;
  void Polygon(std::span<const Point> vertices) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void FillRect(Rect r) override;
  void WriteText(int x, int y, std::string_view text) override;
  void SetClipRect(Rect r) override;
  void RemoveClip() override;

  // The bounding box of everything drawn since the last call.
  Rect TakeDamage() { return damage_.Take(); }
  // Copies r of the image to the device context, at (r.left + dx, r.top + dy).
  void CopyTo(HDC target, Rect r, int dx, int dy) const;
  // The colour numbers of r's pixels, row by row (r is cut to the image).
  std::vector<ColourNumber> ReadPixels(Rect r) const;

 private:
  // Selects a pen made from Pen (or none) and a brush made from Brush (or
  // none); the objects are freed at the next selection.
  void Select(bool pen, bool brush);
  void AddDamage(Rect r) { damage_.Add(r, width_, height_, clipped_ ? &clip_ : nullptr); }

  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ firstBitmap_ = nullptr;
  uint32_t* bits_ = nullptr;  // top-down rows of 0x00RRGGBB
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
  bool clipped_ = false;
  Rect clip_{};
  Damage damage_;
};
