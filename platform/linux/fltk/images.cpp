#include "platform/linux/fltk/images.h"

#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>

#include "resources/msbutton_glyph.xpm"
#include "resources/quorvel_icon.xpm"

Fl_Pixmap& SwitchGlyph() {
  static Fl_Pixmap glyph(msbutton_glyph_xpm);
  return glyph;
}

Fl_RGB_Image& ProgramIconImage() {
  static const Fl_Pixmap pixmap(quorvel_icon_xpm);
  static Fl_RGB_Image icon(&pixmap);
  return icon;
}
