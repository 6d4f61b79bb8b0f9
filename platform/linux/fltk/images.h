// The program's two images, built into it: the A/B - M/S switch glyph and
// the program icon. Made once by main and kept for the whole run.
#pragma once

#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>

class ProgramImages {
 public:
  ProgramImages();
  ProgramImages(const ProgramImages&) = delete;
  ProgramImages& operator=(const ProgramImages&) = delete;

  // 208 x 32: the up, disabled, pressed and down images, 52 x 32 each.
  Fl_Pixmap& SwitchGlyph() { return switchGlyph_; }
  // 32 x 32, transparent outside the meter face.
  Fl_RGB_Image& ProgramIcon() { return programIcon_; }

 private:
  Fl_Pixmap switchGlyph_;
  Fl_Pixmap programIconPixmap_;
  Fl_RGB_Image programIcon_;
};
