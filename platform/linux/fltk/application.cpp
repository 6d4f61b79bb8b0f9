#include "platform/linux/fltk/application.h"

#include <FL/Fl.H>

TApplication Application;

void TApplication::Run() {
  while (!Terminated && Fl::first_window()) Fl::wait();
}

void TApplication::Terminate() {
  // Called from an event handler: the loop that runs it looks at the flag
  // as soon as the handler returns.
  Terminated = true;
}
