/*
 * Sends the window manager EWMH requests through Xlib on FLTK's open display, and asks FLTK for
 * the cursor. State changes go as a _NET_WM_STATE client message to the root window, opacity as a
 * property of the window itself, and a move straight to the X server. Each call that uses the
 * window's X id returns at once while the window is not shown, and flushes so the request leaves
 * without waiting for the event loop.
 */
#include "platform/linux/fltk/x11_desktop.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// EWMH's action codes for data.l[0]; data.l[1] then names the state to change.
constexpr long NetWmStateRemove = 0;
constexpr long NetWmStateAdd = 1;
constexpr long SourceApplication = 1;

Atom AtomNamed(const char* name) { return XInternAtom(fl_display, name, False); }

// Asks the window manager to add or remove one state of the window.
void ChangeNetWmState(Fl_Window& window, long action, const char* state) {
  if (!window.shown()) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = fl_xid(&window);
  event.xclient.message_type = AtomNamed("_NET_WM_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = action;
  event.xclient.data.l[1] = static_cast<long>(AtomNamed(state));
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = SourceApplication;
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(fl_display);
}

}  // namespace

void KeepTaskbarEntry(Fl_Window& window) {
  ChangeNetWmState(window, NetWmStateRemove, "_NET_WM_STATE_SKIP_TASKBAR");
}

void SetStayOnTop(Fl_Window& window, bool onTop) {
  ChangeNetWmState(window, onTop ? NetWmStateAdd : NetWmStateRemove, "_NET_WM_STATE_ABOVE");
}

void MoveWindowTo(Fl_Window& window, int x, int y) {
  if (!window.shown()) return;
  XMoveWindow(fl_display, fl_xid(&window), x, y);
  XFlush(fl_display);
  // Keeps FLTK's recorded position in step with the one just sent to the server.
  window.position(x, y);
}

void SetFullOpacity(Fl_Window& window) {
  if (!window.shown()) return;
  const unsigned long opaque = 0xFFFFFFFFul;  // 32-bit CARDINAL, passed as a long
  XChangeProperty(fl_display, fl_xid(&window), AtomNamed("_NET_WM_WINDOW_OPACITY"), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&opaque), 1);
  XFlush(fl_display);
}

ScreenPoint CursorPos() {
  // FLTK asks the X server (XQueryPointer on the root window).
  ScreenPoint p;
  Fl::get_mouse(p.x, p.y);
  return p;
}
