/*
 * Draws the meter face into a 32-bit top-down DIB section selected into a memory device context,
 * through GDI, and records as damage the box around every pixel each operation may touch. Each
 * shape operation first calls Select, which builds a fresh pen and brush from the Canvas's Pen and
 * Brush and frees the previous ones, so those settings can change freely between calls. TakeDamage
 * reports the changed box, which the window then copies out with CopyTo. ReadPixels reads the
 * bitmap's memory directly, so GDI's pending drawing is flushed first.
 */
#include "platform/windows/gdi_canvas.h"

#include "platform/windows/system_colours.h"

#include <utility>

GdiCanvas::GdiCanvas(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint32_t*>(bits);
  // The DC's own first bitmap is kept so that the destructor can put it back before deleting ours.
  firstBitmap_ = SelectObject(dc_, bitmap_);
  // Opaque mode is what makes TextOutA fill each character cell with the background colour.
  SetBkMode(dc_, OPAQUE);
  SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  SetPolyFillMode(dc_, ALTERNATE);

  // The black fill uses a borrowed brush colour, then puts back the caller's Brush untouched.
  const ::Brush brush = Brush;
  Brush.Color = BlackColour;
  FillRect(Rect{0, 0, width, height});
  Brush = brush;
  // Taking the damage here keeps the first TakeDamage from reporting the whole image as drawn.
  damage_.Take();
}

GdiCanvas::~GdiCanvas() {
  // Stock objects are selected first so that pen_ and brush_ are no longer in the DC when they are
  // deleted.
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  if (pen_) DeleteObject(pen_);
  if (brush_) DeleteObject(brush_);
  SelectObject(dc_, firstBitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

void GdiCanvas::Select(bool pen, bool brush) {
  HPEN newPen = nullptr;
  if (pen) {
    LOGBRUSH lb{BS_SOLID, Gdi(Pen.Color), 0};
    newPen = Pen.Width > 1 ? ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                                          static_cast<DWORD>(Pen.Width), &lb, 0, nullptr)
                           : CreatePen(PS_SOLID, 1, Gdi(Pen.Color));
  }
  HBRUSH newBrush = brush ? CreateSolidBrush(Gdi(Brush.Color)) : nullptr;
  // The new objects go in before the old ones are deleted, since GDI objects must not be deleted
  // while selected.
  SelectObject(dc_, newPen ? static_cast<HGDIOBJ>(newPen) : GetStockObject(NULL_PEN));
  SelectObject(dc_, newBrush ? static_cast<HGDIOBJ>(newBrush) : GetStockObject(NULL_BRUSH));
  if (pen_) DeleteObject(pen_);
  if (brush_) DeleteObject(brush_);
  pen_ = newPen;
  brush_ = newBrush;
}

void GdiCanvas::Line(Point from, Point to) {
  Select(true, false);
  MoveToEx(dc_, from.x, from.y, nullptr);
  LineTo(dc_, to.x, to.y);
  // A one-pixel pen's LineTo stops short of its end point; the canvas's lines
  // take both ends, as the wide pen's round ends do.
  if (Pen.Width <= 1) SetPixelV(dc_, to.x, to.y, Gdi(Pen.Color));
  const Point ends[] = {from, to};
  AddDamage(Around(ends, PenReach(Pen.Width)));
}

void GdiCanvas::Polygon(std::span<const Point> vertices) {
  if (vertices.empty()) return;
  std::vector<POINT> points;
  points.reserve(vertices.size());
  for (Point p : vertices) points.push_back(POINT{p.x, p.y});
  // GDI fills the polygon with the brush, then strokes its closed outline
  // with the pen, centred on the edges and joined round at the corners.
  Select(true, true);
  ::Polygon(dc_, points.data(), static_cast<int>(points.size()));
  AddDamage(Around(vertices, PenReach(Pen.Width)));
}

void GdiCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x2 - x1 <= 0 || y2 - y1 <= 0) return;
  // GDI's ellipse fills the box's pixels x1 ... x2 - 1 and strokes its edge
  // with the pen centred on it: a wide pen reaches half its width outside
  // the box, which the pen's reach around the corners covers.
  Select(true, true);
  ::Ellipse(dc_, x1, y1, x2, y2);
  const Point corners[] = {{x1, y1}, {x2, y2}};
  AddDamage(Around(corners, PenReach(Pen.Width)));
}

void GdiCanvas::FillRect(Rect r) {
  // The rectangle is cut to one pixel past each edge; for a 100-wide image, left -5 becomes -1 and
  // right 130 becomes 101.
  r = Intersect(r, Rect{-1, -1, width_ + 1, height_ + 1});
  if (IsEmpty(r)) return;
  const RECT rect{r.left, r.top, r.right, r.bottom};
  // A brush of its own, so the pen and brush that Select left in the DC stay as they were.
  HBRUSH fill = CreateSolidBrush(Gdi(Brush.Color));
  ::FillRect(dc_, &rect, fill);
  DeleteObject(fill);
  AddDamage(r);
}

void GdiCanvas::WriteText(int x, int y, std::string_view text) {
  if (text.empty()) return;
  // A negative height asks GDI for that character height in pixels rather than a cell height.
  HFONT font = CreateFontA(-FontPixels(Font.Size) * Font.Scale, 0, 0, 0, Font.Bold ? FW_BOLD : FW_NORMAL, FALSE,
                           FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, Font.Name.c_str());
  HGDIOBJ previous = SelectObject(dc_, font);
  SetTextColor(dc_, Gdi(Font.Color));
  // The brush colour becomes the background, so the text cell is filled with it.
  SetBkColor(dc_, Gdi(Brush.Color));
  // For a 16-pixel-high text, the damage reaches 16 / 4 = 4 pixels past each side of the measured
  // width.
  SIZE size{};
  GetTextExtentPoint32A(dc_, text.data(), static_cast<int>(text.size()), &size);
  TextOutA(dc_, x, y, text.data(), static_cast<int>(text.size()));
  SelectObject(dc_, previous);
  DeleteObject(font);
  // A glyph may reach a little past its advance width.
  AddDamage(Rect{x - size.cy / 4, y, x + size.cx + size.cy / 4, y + size.cy});
}

void GdiCanvas::SetClipRect(Rect r) {
  clip_ = r;
  clipped_ = true;
  // SelectClipRgn copies the region, so it can be deleted at once.
  HRGN region = CreateRectRgn(r.left, r.top, r.right, r.bottom);
  SelectClipRgn(dc_, region);
  DeleteObject(region);
}

void GdiCanvas::RemoveClip() {
  clipped_ = false;
  SelectClipRgn(dc_, nullptr);
}

void GdiCanvas::CopyTo(HDC target, Rect r, int dx, int dy) const {
  r = Intersect(r, Rect{0, 0, width_, height_});
  if (IsEmpty(r)) return;
  BitBlt(target, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, dc_, r.left, r.top, SRCCOPY);
}

std::vector<ColourNumber> GdiCanvas::ReadPixels(Rect r) const {
  r = Intersect(r, Rect{0, 0, width_, height_});
  std::vector<ColourNumber> pixels;
  if (IsEmpty(r)) return pixels;
  // GDI may batch drawing calls; flushing first makes bits_ hold everything drawn so far.
  GdiFlush();
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      // Rows are width_ pixels apart, and each pixel holds red, green and blue in bits 16, 8 and
      // 0.
      const uint32_t p = bits_[static_cast<size_t>(y) * width_ + x];
      pixels.push_back(RGBColor((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff));
    }
  }
  return pixels;
}
