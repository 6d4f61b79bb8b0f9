/*
 * Draws the meter face into an offscreen X pixmap. Lines, polygons, ellipses and fills go through
 * the canvas's own GC, and text goes through FLTK and Xft; each operation widens a damage
 * rectangle. ShowChanges takes that damage and copies only that part to a window, while
 * CopyToCurrent copies into the window that FLTK is drawing during draw(). The pen, brush, font
 * and clip are public state read at every operation, and the clip from SetClipRect applies to the
 * GC, to text and to the damage. ReadPixels and ReadWindowPixels turn an area back into colour
 * numbers through the visual's channel masks.
 */
#include "platform/linux/fltk/x11_canvas.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>

#include "face/damage.h"

namespace {

// The scale of one colour channel in an X pixel, from the visual's mask.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  // Without this, a zero mask would make the shift loop below run forever.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long max = mask >> shift;
  // Scales the masked value to 0 ... 255, rounded to nearest. For red in a 5-6-5 visual (mask
  // 0xF800): shift 11, max 31, and a channel value of 16 gives (16 * 255 + 15) / 31 = 132.
  return static_cast<uint32_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
}

}  // namespace

X11Canvas::X11Canvas(int width, int height) : X11Canvas(nullptr, width, height) {}

X11Canvas::X11Canvas(FltkFontTable& fonts, int width, int height) : X11Canvas(&fonts, width, height) {}

// Without a table given, the canvas makes one of its own, and fonts_ refers to that one.
X11Canvas::X11Canvas(FltkFontTable* fonts, int width, int height)
    : ownFonts_(fonts ? nullptr : std::make_unique<FltkFontTable>()),
      fonts_(fonts ? *fonts : *ownFonts_),
      width_(width),
      height_(height) {
  // The display must be open before a pixmap or GC can be made on it.
  fl_open_display();
  image_ = fl_create_offscreen(width, height);
  // Lines, shapes and fills go straight to the image through a GC of our
  // own, so that the pen and clip stay set between operations and FLTK's
  // shared drawing state is never touched; only text goes through FLTK.
  XGCValues values{};
  // With exposures off, an XCopyArea through these GCs queues no GraphicsExpose or NoExpose events
  // for FLTK to receive.
  values.graphics_exposures = False;
  gc_ = XCreateGC(fl_display, image_, GCGraphicsExposures, &values);
  // A second GC that never gets a clip, so that copies to windows are not cut by the drawing clip
  // set on gc_.
  copy_gc_ = XCreateGC(fl_display, image_, GCGraphicsExposures, &values);

  // The brush is saved and restored, so that the fill leaves the public brush as it was.
  const ::Brush brush = Brush;
  Brush.Color = BlackColour;
  FillRect(Rect{0, 0, width, height});
  Brush = brush;
  // Discards the damage of the initial fill; a fresh canvas reports no change until something is
  // drawn.
  damage_.Take();
}

X11Canvas::~X11Canvas() {
  XFreeGC(fl_display, static_cast<GC>(copy_gc_));
  XFreeGC(fl_display, static_cast<GC>(gc_));
  fl_delete_offscreen(image_);
}

// Damage is kept inside the image, and while a clip is set, inside the clip.
void X11Canvas::AddDamage(Rect r) { damage_.Add(r, width_, height_, clipped_ ? &clip_ : nullptr); }

void X11Canvas::UseColour(ColourNumber c) const {
  // Xlib sends a GC change only when the value differs from the last one.
  XSetForeground(fl_display, static_cast<GC>(gc_),
                 fl_xpixel(static_cast<uchar>(RedOf(c)), static_cast<uchar>(GreenOf(c)),
                           static_cast<uchar>(BlueOf(c))));
}

void X11Canvas::UsePen() const {
  UseColour(Pen.Color);
  // Width 0 is X's one-pixel line.
  XSetLineAttributes(fl_display, static_cast<GC>(gc_), Pen.Width > 1 ? static_cast<unsigned>(Pen.Width) : 0,
                     LineSolid, CapRound, JoinRound);
}

void X11Canvas::Line(Point from, Point to) {
  UsePen();
  XDrawLine(fl_display, image_, static_cast<GC>(gc_), from.x, from.y, to.x, to.y);
  const Point ends[] = {from, to};
  // Widened by the pen's reach, so that thick lines and their round caps fall inside the damage.
  AddDamage(Around(ends, PenReach(Pen.Width)));
}

void X11Canvas::Polygon(std::span<const Point> vertices) {
  if (vertices.empty()) return;
  std::vector<XPoint> points;
  // One extra slot for the first vertex repeated at the end, which closes the outline.
  points.reserve(vertices.size() + 1);
  for (Point p : vertices) points.push_back(XPoint{static_cast<short>(p.x), static_cast<short>(p.y)});
  points.push_back(points.front());
  UseColour(Brush.Color);
  // The fill takes the vertices without the closing point, and Complex allows self-crossing
  // shapes; the outline below takes all of the points, so its last edge is drawn.
  XFillPolygon(fl_display, image_, static_cast<GC>(gc_), points.data(), static_cast<int>(vertices.size()), Complex,
               CoordModeOrigin);
  UsePen();
  XDrawLines(fl_display, image_, static_cast<GC>(gc_), points.data(), static_cast<int>(points.size()),
             CoordModeOrigin);
  AddDamage(Around(vertices, PenReach(Pen.Width)));
}

void X11Canvas::Ellipse(int x1, int y1, int x2, int y2) {
  // Corners may come in any order; a zero width or height draws nothing. For example, Ellipse(10,
  // 10, 20, 16) fills pixels 10 ... 19 across and draws the outline in a 9 x 5 box from (10, 10).
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int w = x2 - x1;
  const int h = y2 - y1;
  if (w <= 0 || h <= 0) return;
  // The fill covers the box's pixels x1 ... x2 - 1; the outline runs
  // through the centres of its outermost pixels.
  UseColour(Brush.Color);
  XFillArc(fl_display, image_, static_cast<GC>(gc_), x1, y1, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
           360 * 64);
  UsePen();
  XDrawArc(fl_display, image_, static_cast<GC>(gc_), x1, y1, static_cast<unsigned>(w - 1),
           static_cast<unsigned>(h - 1), 0, 360 * 64);
  const Point corners[] = {{x1, y1}, {x2, y2}};
  AddDamage(Around(corners, PenReach(Pen.Width)));
}

void X11Canvas::FillRect(Rect r) {
  // X sizes are 16-bit; anything beyond the image is not drawn anyway.
  r = Intersect(r, Rect{-1, -1, width_ + 1, height_ + 1});
  if (IsEmpty(r)) return;
  UseColour(Brush.Color);
  XFillRectangle(fl_display, image_, static_cast<GC>(gc_), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                 static_cast<unsigned>(r.bottom - r.top));
  AddDamage(r);
}

void X11Canvas::WriteText(int x, int y, std::string_view text) {
  if (text.empty()) return;
  const int n = static_cast<int>(text.size());
  fl_font(fonts_.FontNamed(Font.Name, Font.Bold), FontPixels(Font.Size));
  // The width is rounded to whole pixels for the background cell and the damage.
  const int width = static_cast<int>(std::lround(fl_width(text.data(), n)));
  const int height = fl_height();
  // The opaque cell first, then the glyphs through FLTK (Xft).
  UseColour(Brush.Color);
  // Drawn through gc_, so the cell is clipped by the GC's clip; the glyphs below need FLTK's clip
  // pushed separately.
  XFillRectangle(fl_display, image_, static_cast<GC>(gc_), x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  {
    // FLTK's drawing goes to the pixmap until fl_end_offscreen, which must follow on every path.
    fl_begin_offscreen(image_);
    if (clipped_) fl_push_clip(clip_.left, clip_.top, clip_.right - clip_.left, clip_.bottom - clip_.top);
    fl_color(static_cast<uchar>(RedOf(Font.Color)), static_cast<uchar>(GreenOf(Font.Color)),
             static_cast<uchar>(BlueOf(Font.Color)));
    // The baseline sits a descent above the cell's bottom: with a height of 16 and a descent of 4,
    // text at y has its baseline at y + 12.
    fl_draw(text.data(), n, x, y + height - fl_descent());
    if (clipped_) fl_pop_clip();
    fl_end_offscreen();
  }
  // A glyph may reach a little past its advance width.
  AddDamage(Rect{x - height / 4, y, x + width + height / 4, y + height});
}

void X11Canvas::SetClipRect(Rect r) {
  clip_ = r;
  clipped_ = true;
  // Negative sizes are clamped to 0, which leaves an empty clip on the GC, so nothing drawn
  // through it shows.
  XRectangle rect{static_cast<short>(r.left), static_cast<short>(r.top),
                  static_cast<unsigned short>(std::max(r.right - r.left, 0)),
                  static_cast<unsigned short>(std::max(r.bottom - r.top, 0))};
  XSetClipRectangles(fl_display, static_cast<GC>(gc_), 0, 0, &rect, 1, Unsorted);
}

void X11Canvas::RemoveClip() {
  clipped_ = false;
  XSetClipMask(fl_display, static_cast<GC>(gc_), None);
}

Rect X11Canvas::TakeDamage() { return damage_.Take(); }

// fl_window is only the window FLTK is drawing while inside a draw(); the image and the window
// share coordinates.
void X11Canvas::CopyToCurrent(Rect r) const {
  r = Intersect(r, Rect{0, 0, width_, height_});
  if (IsEmpty(r)) return;
  XCopyArea(fl_display, image_, fl_window, static_cast<GC>(copy_gc_), r.left, r.top,
            static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top), r.left, r.top);
}

void X11Canvas::CopyToWindow(Fl_Window& window, Rect r) const {
  // A window that is not shown has no X window to copy to.
  if (!window.shown()) return;
  r = Intersect(r, Rect{0, 0, width_, height_});
  if (IsEmpty(r)) return;
  XCopyArea(fl_display, image_, fl_xid(&window), static_cast<GC>(copy_gc_), r.left, r.top,
            static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top), r.left, r.top);
  // Flushed here because the copy is made outside FLTK's drawing, so it shows without waiting for
  // the event loop.
  XFlush(fl_display);
}

// Taking the damage clears it, so each change is copied once.
void X11Canvas::ShowChanges(Fl_Window& window) { CopyToWindow(window, TakeDamage()); }

namespace {

std::vector<ColourNumber> ReadDrawable(Drawable drawable, Rect r) {
  std::vector<ColourNumber> pixels;
  if (IsEmpty(r)) return pixels;
  const unsigned w = static_cast<unsigned>(r.right - r.left);
  const unsigned h = static_cast<unsigned>(r.bottom - r.top);
  // A failed read gives an empty result rather than an image.
  XImage* image = XGetImage(fl_display, drawable, r.left, r.top, w, h, AllPlanes, ZPixmap);
  if (!image) return pixels;
  // The image has the depth of FLTK's visual (true colour on any current X server).
  const Visual* visual = fl_visual->visual;
  pixels.reserve(static_cast<size_t>(w) * h);
  // Pixels come row by row, top to bottom, w x h entries in all.
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      pixels.push_back(RGBColor(Channel(p, visual->red_mask), Channel(p, visual->green_mask),
                                Channel(p, visual->blue_mask)));
    }
  }
  // The XImage belongs to the caller of XGetImage and is freed once its pixels are copied.
  XDestroyImage(image);
  return pixels;
}

}  // namespace

// The rectangle is clamped to the image first; an area wholly outside gives an empty vector.
std::vector<ColourNumber> X11Canvas::ReadPixels(Rect r) const {
  return ReadDrawable(image_, Intersect(r, Rect{0, 0, width_, height_}));
}

std::vector<ColourNumber> ReadWindowPixels(Fl_Window& window, Rect r) {
  if (!window.shown()) return {};
  // Reads what the X window holds, in window coordinates, clamped to its size.
  return ReadDrawable(fl_xid(&window), Intersect(r, Rect{0, 0, window.w(), window.h()}));
}
