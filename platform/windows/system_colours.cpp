/*
 * Gives GDI a layout colour: a desktop colour is read through GetSysColor at each call, and any
 * other number is built from its red, green and blue parts.
 */
#include "platform/windows/system_colours.h"

#include "resources/layouts.h"

namespace {

int SystemColourIndex(SystemColour c) {
  switch (c) {
    case SystemColour::ButtonFace: return COLOR_BTNFACE;
    case SystemColour::Menu: return COLOR_MENU;
    case SystemColour::Window: return COLOR_WINDOW;
    case SystemColour::WindowText: return COLOR_WINDOWTEXT;
    case SystemColour::ButtonHighlight: return COLOR_BTNHIGHLIGHT;
    case SystemColour::ButtonLight: return COLOR_3DLIGHT;
    case SystemColour::ButtonShadow: return COLOR_BTNSHADOW;
    case SystemColour::ButtonDarkShadow: return COLOR_3DDKSHADOW;
  }
  // A value that matches no case falls back to the window text colour.
  return COLOR_WINDOWTEXT;
}

}  // namespace

COLORREF Gdi(ColourNumber colour) {
  if (IsSystemColour(colour)) return GetSysColor(SystemColourIndex(SystemColourOf(colour)));
  return RGB(RedOf(colour), GreenOf(colour), BlueOf(colour));
}
