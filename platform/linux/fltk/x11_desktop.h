// What the meter window needs from the X11 desktop beyond what FLTK offers:
// a borderless window that keeps its taskbar entry, the stay-on-top state,
// the opacity hint and the cursor position. Everything here runs on the
// user-interface thread.
#pragma once

#include "meter/meter_window.h"

class Fl_Window;

// For a shown top-level window. Each asks the window manager through the
// window's _NET_WM_STATE (a client message to the root window, as EWMH has
// it for mapped windows); a desktop without a window manager ignores it.
//
// A borderless FLTK window asks to be left out of the taskbar; this takes
// that request back so that the window keeps its entry.
void KeepTaskbarEntry(Fl_Window& window);
// Puts the window into, or takes it out of, the layer above normal windows.
void SetStayOnTop(Fl_Window& window, bool onTop);
// Moves a shown top-level window to (x, y) as given, also off the screen,
// whatever FLTK believes its place to be (a window manager may have placed
// it elsewhere when it was mapped).
void MoveWindowTo(Fl_Window& window, int x, int y);
// Marks the window as fully opaque for a compositing manager
// (_NET_WM_WINDOW_OPACITY at its highest value).
void SetFullOpacity(Fl_Window& window);

// The cursor's position on the screen, asked of the X server at the call.
ScreenPoint CursorPos();
