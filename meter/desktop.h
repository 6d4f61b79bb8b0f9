// What the meter asks of the desktop as a whole: message boxes and the end
// of the program.
#pragma once

#include <string_view>

class Desktop {
 public:
  virtual ~Desktop() = default;

  // A modal message box with the caption, the text and an OK button only,
  // no icon; returns when it is dismissed. A box asked for while another is
  // up is shown on top of it.
  virtual void ShowMessageBox(std::string_view caption, std::string_view text) = 0;
  // Ends every box that is up as its OK would; each caller waiting for one
  // returns once the call stack unwinds to it.
  virtual void EndMessageBoxes() = 0;

  // Asks the program to end: every running loop stops at its next turn,
  // and the program ends without closing anything in order.
  virtual void RequestEnd() = 0;
  virtual bool EndRequested() const = 0;

  // Ends the program at once with the given exit status.
  [[noreturn]] virtual void EndProgram(int status) = 0;
};
