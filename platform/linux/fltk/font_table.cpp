#include "platform/linux/fltk/font_table.h"

#include <FL/Fl.H>

#include <cctype>
#include <cstring>

Fl_Font FltkFontTable::FontNamed(std::string_view face, bool bold) {
  std::string key;
  for (char c : face) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  key += bold ? "/bold" : "/regular";
  if (auto found = fonts_.find(key); found != fonts_.end()) return found->second;

  // FLTK's Xft font names carry the style in their first character: ' ' for
  // regular, 'B' for bold. The rest goes to fontconfig as a family name.
  // FLTK keeps the name's pointer for as long as the process runs, and
  // reads it again whenever the number is named anew, by any table: the
  // name is handed over to it for good.
  const std::string name = (bold ? "B" : " ") + std::string(face);
  const Fl_Font font = next_++;
  Fl::set_font(font, strdup(name.c_str()));
  fonts_.emplace(std::move(key), font);
  return font;
}
