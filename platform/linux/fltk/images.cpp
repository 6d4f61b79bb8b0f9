/*
 * Builds both images from built-in XPM data; the icon wraps its pixmap.
 */
#include "platform/linux/fltk/images.h"

#include "resources/msbutton_glyph.xpm"
#include "resources/quorvel_icon.xpm"

ProgramImages::ProgramImages()
    : switchGlyph_(msbutton_glyph_xpm), programIconPixmap_(quorvel_icon_xpm), programIcon_(&programIconPixmap_) {}
