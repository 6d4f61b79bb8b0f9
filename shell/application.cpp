#include "shell/application.h"

#include <FL/Fl.H>

TApplication Application;

void TApplication::Run() {
  while (!Terminated && Fl::first_window()) Fl::wait();
}

void TApplication::Terminate() {
  Terminated = true;
  Fl::awake();  // the loop that is waiting looks again at once
}
