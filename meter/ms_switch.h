// The strip's A/B - M/S switch as the user works it, whichever toolkit
// shows it: a latching button drawn from the switch glyph's four images
// (resources/layouts.h). A press with the left button shows it pressed
// while the cursor stays over it; releasing the button there is a click,
// which flips it between up (A/B) and down (M/S). Other buttons do
// nothing, and it never takes the keyboard focus, so no key flips it.
//
// The view forwards the left button's events on the switch here, redraws
// when a call says the look changed, and tells the meter of each click.
#pragma once

#include "face/canvas.h"
#include "resources/layouts.h"

class MsSwitch {
 public:
  // The left button pressed on the switch. Returns whether the look changed.
  bool Press();
  // The cursor moved, inside the switch or not. Returns whether the look
  // changed: the pressed look follows the cursor while the left button is
  // held from a press on the switch.
  bool Drag(bool inside);
  // The left button released. Returns whether that was a click: the
  // switch has flipped (and its look changed).
  bool Release();
  // The press ends without a click (the view lost the mouse). Returns
  // whether the look changed.
  bool Cancel();

  bool Down() const { return down_; }
  // The glyph image that shows the switch now.
  GlyphImage Shown() const;
  // Where the part of the glyph that shows on a switch of this size (the
  // layout's pixels) begins in the glyph: the image is centred on the
  // switch and cut to it, and a pressed or latched switch shows it one
  // pixel further down and right. At a scale above 1 each pixel of the
  // glyph becomes a square of that many screen pixels, the cut included.
  Point GlyphOrigin(int width, int height) const;

 private:
  bool down_ = false;      // latched: M/S
  bool pressing_ = false;  // the left button went down on the switch and is held
  bool held_ = false;      // pressing, with the cursor over the switch
};
