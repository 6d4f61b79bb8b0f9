// The program's message box: a modal window with the caption, the text and
// an OK button only, no icon. Each box is a window of its own, so a box
// asked for while another is up is shown on top of it, and both texts are
// seen; each call returns when its own box is dismissed (OK, Return,
// Escape or its close box).
#pragma once

#include <string_view>

void ShowMessageBox(std::string_view caption, std::string_view text);

// Ends every box that is up as its OK would; each call waiting for one
// returns once the loops running inside it have returned.
void EndMessageBoxes();
