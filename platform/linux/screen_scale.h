// The screen's scale on Linux (face/scale.h), chosen once at start, in this
// order:
//  - the command line's --scale, else QUORVEL_SCALE, when set: 1, 2, 3 or 4;
//    any other value of QUORVEL_SCALE is ignored with one line on standard
//    error;
//  - else GDK_SCALE, when set to a whole number (the desktop's own scale
//    for programs that do not read the X resources), kept within 1 ... 4;
//  - else the X resource Xft.dpi (GNOME and KDE set it: 192 at 200 %),
//    divided by 96 and rounded (144 gives 2);
//  - else 1.
#pragma once

#include <optional>
#include <string>

struct ScaleChoice {
  int scale = 1;
  // A line for standard error when a value was ignored; empty otherwise.
  std::string warning;
};

// The choice from the three values as found (nullopt: not set).
ScaleChoice ChooseScale(const std::optional<std::string>& quorvelScale, const std::optional<std::string>& gdkScale,
                        const std::optional<std::string>& xftDpi);

// The choice for this process: the command line's scale (0: none given),
// the environment and the X resource of the display FLTK has opened
// (opening it if need be). Writes the warning, if any, to standard error.
int ScreenScale(int commandLineScale);
