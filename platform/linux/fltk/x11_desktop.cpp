#include "platform/linux/fltk/x11_desktop.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>

namespace {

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

// The self-pipe from the signal handler to the loop: a signal handler has
// no object to reach but this. Made once, kept open for the process.
int signalPipe[2] = {-1, -1};

constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnTerminationSignal(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  // A full pipe already holds a pending request; one more byte adds nothing.
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
  errno = saved;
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

CloseRequestsFromSignals::CloseRequestsFromSignals(CloseRequestHandler onRequest) : onRequest_(std::move(onRequest)) {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("quorvel: cannot watch for termination signals");
    return;
  }
  Fl::add_fd(signalPipe[0], FL_READ, OnSignalPipeReadable, this);
  watching_ = true;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : TerminationSignals) sigaction(signo, &action, nullptr);
}

CloseRequestsFromSignals::~CloseRequestsFromSignals() {
  if (!watching_) return;
  for (int signo : TerminationSignals) std::signal(signo, SIG_DFL);
  Fl::remove_fd(signalPipe[0], FL_READ);
}

void CloseRequestsFromSignals::OnSignalPipeReadable(int fd, void* self) {
  char bytes[64];
  ssize_t n;
  bool requested = false;
  while ((n = read(fd, bytes, sizeof bytes)) > 0) requested = true;
  // Each batch of signals read at once is one close request: the handshake
  // that follows answers them all.
  auto* requests = static_cast<CloseRequestsFromSignals*>(self);
  if (requested && requests->onRequest_) requests->onRequest_();
}
