// The program's two images, built into it: the A/B - M/S switch glyph and
// the program icon.
#pragma once

class Fl_Pixmap;
class Fl_RGB_Image;

// 208 x 32: the up, disabled, pressed and down images, 52 x 32 each.
Fl_Pixmap& SwitchGlyph();
// 32 x 32, transparent outside the meter face.
Fl_RGB_Image& ProgramIconImage();
