// Colours as GDI takes them. A colour of the layouts that is one of the
// desktop's own (ButtonFaceColour, WindowTextColour, ...) is asked of the
// system at each call, so that the user's scheme, a high-contrast one
// included, is what the windows show; other colour numbers are taken as
// they are.
#pragma once

#include <windows.h>

#include "face/canvas.h"

COLORREF Gdi(ColourNumber colour);
