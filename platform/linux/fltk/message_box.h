// The program's message boxes: each a modal window with the caption, the
// text and an OK button only, no icon. Each box is a window of its own, so
// a box asked for while another is up is shown on top of it, and both
// texts are seen; each call returns when its own box is dismissed (OK,
// Return, Escape or its close box).
#pragma once

#include <string_view>
#include <vector>

#include "platform/linux/fltk/font_table.h"

class Fl_Window;

// The boxes a program shows, and those of them that are up.
class MessageBoxes {
 public:
  // The boxes' text takes its faces from the program's font table.
  explicit MessageBoxes(FltkFontTable& fonts) : fonts_(fonts) {}
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  void Show(std::string_view caption, std::string_view text);

  // Ends every box that is up as its OK would; each call waiting for one
  // returns once the loops running inside it have returned.
  void EndAll();

 private:
  FltkFontTable& fonts_;
  std::vector<Fl_Window*> up_;  // the boxes shown and not yet dismissed, oldest first
};
