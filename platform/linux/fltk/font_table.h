// The faces a program draws its text in, by name: each face name (regular
// or bold) gets an FLTK font number of its own, registered with
// Fl::set_font on first use, from FL_FREE_FONT on.
//
// FLTK's numbers belong to the process: give every canvas, control and
// message box of a program the one table that main creates, so that no two
// names share a number.
#pragma once

#include <FL/Enumerations.H>

#include <map>
#include <string>
#include <string_view>

class FltkFontTable {
 public:
  FltkFontTable() = default;
  FltkFontTable(const FltkFontTable&) = delete;
  FltkFontTable& operator=(const FltkFontTable&) = delete;

  // The font number of the face; the name is looked up through fontconfig
  // (so "arial" is Arial or its metric twin Liberation Sans), in any letter
  // case.
  Fl_Font FontNamed(std::string_view face, bool bold);

 private:
  std::map<std::string, Fl_Font> fonts_;  // by lower-case name and style
  Fl_Font next_ = FL_FREE_FONT;
};
