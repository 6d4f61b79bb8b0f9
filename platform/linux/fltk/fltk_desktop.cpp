#include "platform/linux/fltk/fltk_desktop.h"

#include <FL/Fl.H>
#include <unistd.h>

#include <cstdio>

void FltkDesktop::EndProgram(int status) {
  std::fflush(nullptr);
  _exit(status);
}

void FltkDesktop::Run() {
  // A request to end comes from an event handler: the loop looks at it as
  // soon as that handler returns.
  while (!endRequested_ && Fl::first_window()) Fl::wait();
}
