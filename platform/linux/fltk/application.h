// The program as a whole: its title (the text of its taskbar entry), its
// event loop, and the request to end.
#pragma once

#include <string>

struct TApplication {
  std::string Title;
  bool Terminated = false;

  // Runs the event loop until the last window has closed or the program
  // has been asked to end.
  void Run();
  // Asks the program to end: every running loop stops at its next turn.
  void Terminate();
};

extern TApplication Application;
