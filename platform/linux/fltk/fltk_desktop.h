// The desktop as an FLTK program meets it: message boxes of the program's
// own (message_box.h), the event loop, and the end of the program.
#pragma once

#include "meter/desktop.h"

class FltkDesktop final : public Desktop {
 public:
  void ShowMessageBox(std::string_view caption, std::string_view text) override;
  void EndMessageBoxes() override;
  void RequestEnd() override { endRequested_ = true; }
  bool EndRequested() const override { return endRequested_; }
  [[noreturn]] void EndProgram(int status) override;

  // Runs the event loop until no window is left or the end is requested.
  void Run();

 private:
  bool endRequested_ = false;
};
