/*
 * Keeps three flags in step with the left button: Press and Drag move the pressed look with the
 * cursor, Release turns a press still held over the switch into a flip of the latch, and Cancel
 * drops the press without one.
 */
#include "meter/ms_switch.h"

bool MsSwitch::Press() {
  pressing_ = true;
  const bool changed = !held_;
  held_ = true;
  return changed;
}

bool MsSwitch::Drag(bool inside) {
  if (!pressing_ || inside == held_) return false;
  held_ = inside;
  return true;
}

bool MsSwitch::Release() {
  const bool click = pressing_ && held_;
  pressing_ = false;
  held_ = false;
  if (click) down_ = !down_;
  return click;
}

bool MsSwitch::Cancel() {
  const bool changed = held_;
  pressing_ = false;
  held_ = false;
  return changed;
}

GlyphImage MsSwitch::Shown() const {
  if (down_) return GlyphImage::Down;
  return held_ ? GlyphImage::Pressed : GlyphImage::Up;
}

Point MsSwitch::GlyphOrigin(int width, int height) const {
  const GlyphImage shown = Shown();
  const int shift = shown == GlyphImage::Up ? 0 : 1;
  // The image's number times its width gives its column in the glyph; the centring offset, halved
  // with truncation, is one pixel smaller for a pressed or latched look.
  return {static_cast<int>(shown) * GlyphImageWidth + (GlyphImageWidth - width) / 2 - shift,
          (GlyphImageHeight - height) / 2 - shift};
}
