// The desktop as a Win32 program meets it: MessageBoxA with OK only and no
// icon, the message loop, and the end of the program.
#pragma once

#include <windows.h>

#include "meter/desktop.h"

class Win32Desktop final : public Desktop {
 public:
  // The window message boxes belong to (the meter window), once it exists.
  void SetOwner(HWND owner) { owner_ = owner; }

  void ShowMessageBox(std::string_view caption, std::string_view text) override;
  void EndMessageBoxes() override;
  void RequestEnd() override;
  bool EndRequested() const override { return endRequested_; }
  [[noreturn]] void EndProgram(int status) override;

  // Runs the message loop until the meter window has gone (WM_QUIT) or the
  // end is requested (the settings dialog runs a loop of its own).
  void Run();

 private:
  HWND owner_ = nullptr;
  bool endRequested_ = false;
  int boxesShown_ = 0;
};
