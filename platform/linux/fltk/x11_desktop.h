// What the meter window needs from the X11 desktop beyond what FLTK offers:
// a borderless window that keeps its taskbar entry, the stay-on-top state,
// the opacity hint, the cursor position, and close requests from signals.
// Everything here runs on the user-interface thread.
#pragma once

#include <functional>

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

// While it lives, turns SIGTERM, SIGINT and SIGHUP into calls of its
// handler on the user-interface thread, from whichever FLTK loop runs at
// the time. The signal handler only writes a byte into a pipe that the loop
// watches, so nothing runs inside the handler. One at a time, made before
// the loop runs; at its end the signals end the program again.
using CloseRequestHandler = std::function<void()>;
class CloseRequestsFromSignals {
 public:
  explicit CloseRequestsFromSignals(CloseRequestHandler onRequest);
  ~CloseRequestsFromSignals();
  CloseRequestsFromSignals(const CloseRequestsFromSignals&) = delete;
  CloseRequestsFromSignals& operator=(const CloseRequestsFromSignals&) = delete;

 private:
  static void OnSignalPipeReadable(int fd, void* self);

  CloseRequestHandler onRequest_;
  bool watching_ = false;
};
