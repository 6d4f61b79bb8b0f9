// The desktop as an FLTK program meets it: message boxes of the program's
// own (message_box.h), the event loop, and the end of the program.
#pragma once

#include "meter/desktop.h"
#include "platform/linux/fltk/message_box.h"

class FltkDesktop final : public Desktop {
 public:
  // The boxes' text takes its faces from the program's font table.
  explicit FltkDesktop(FltkFontTable& fonts) : boxes_(fonts) {}

  void ShowMessageBox(std::string_view caption, std::string_view text) override { boxes_.Show(caption, text); }
  void EndMessageBoxes() override { boxes_.EndAll(); }
  void RequestEnd() override { endRequested_ = true; }
  bool EndRequested() const override { return endRequested_; }
  [[noreturn]] void EndProgram(int status) override;

  // Runs the event loop until no window is left or the end is requested.
  void Run();

 private:
  MessageBoxes boxes_;
  bool endRequested_ = false;
};
