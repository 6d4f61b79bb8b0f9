// The standard controls of the two windows, drawn in the desktop's classic
// 3-D style and placed from the layout tables: label, panel, group box,
// image, edit field, check box and radio button with the caption on the
// left, push button, and the latching speed button of the meter's strip.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/fltk/font_table.h"
#include "resources/layouts.h"

class Fl_Image;
class Fl_Pixmap;
class Fl_RGB_Image;

Fl_Color ToFlColor(ColourNumber colour);

// A control's place in window coordinates, with its resolved font and colours.
struct Placement {
  int x = 0, y = 0, w = 0, h = 0;
  Fl_Font font = 0;
  int fontSize = 0;
  Fl_Color colour = 0;
  Fl_Color fontColour = 0;
  const ControlLayout* layout = nullptr;
};

// Where the named control of the table lies in its window: its own place
// plus the places of the controls it sits in. Its font, from the program's
// font table, falls back to the window's default font.
template <size_t N>
Placement Place(const std::array<ControlLayout, N>& table, const FormLayout& form,
                std::string_view name, FltkFontTable& fonts);

Placement PlaceIn(const ControlLayout& layout, int parentX, int parentY, const FormLayout& form,
                  ColourNumber parentColour, FltkFontTable& fonts);

// Text on its parent's colour (or its own, for the strip labels), its cell's
// top-left at the control's place. It grows and shrinks with its text.
class TextLabel : public Fl_Box {
 public:
  explicit TextLabel(const Placement& p);
  void SetCaption(std::string_view text);
  std::string_view Caption() const { return caption_; }

 protected:
  void draw() override;

 private:
  void AutoSize();
  std::string caption_;
  bool opaque_;
};

// A panel: raised outer and lowered inner bevel, one pixel each.
class BevelPanel : public Fl_Group {
 public:
  explicit BevelPanel(const Placement& p);

 protected:
  void draw() override;
};

// A group box: an etched frame with the caption on its top edge.
class GroupFrame : public Fl_Group {
 public:
  explicit GroupFrame(const Placement& p);

 protected:
  void draw() override;
};

// The program icon, stretched to the control's size.
class IconImage : public Fl_Box {
 public:
  IconImage(const Placement& p, Fl_RGB_Image& icon);
  ~IconImage() override;

 private:
  std::unique_ptr<Fl_Image> stretched_;
};

// A one-line edit field in a sunken frame; its colour is the field's background.
class EditField : public Fl_Input {
 public:
  explicit EditField(const Placement& p);
  // The background colour; redraws only when it changes.
  void SetColour(ColourNumber colour);
  // Puts the field's text in full into the selection, as on entering it.
  void SelectAll();
};

// A check box or radio button with its caption on the left and the box at
// the right end of the control.
class CheckBox : public Fl_Button {
 public:
  explicit CheckBox(const Placement& p);
  bool Checked() const { return value() != 0; }

 protected:
  void draw() override;
};

class RadioButton : public Fl_Button {
 public:
  explicit RadioButton(const Placement& p);
  bool Checked() const { return value() != 0; }
  void Check() { setonly(); }

 protected:
  void draw() override;
};

class PushButton : public Fl_Button {
 public:
  explicit PushButton(const Placement& p);

 protected:
  void draw() override;
};

// A latching button drawn from a glyph of four images side by side (up,
// disabled, pressed while held, down). Each click with the left button
// flips it between up and down and then calls the callback; other buttons
// do nothing. It takes no focus.
class GlyphSwitch : public Fl_Widget {
 public:
  GlyphSwitch(const Placement& p, Fl_Pixmap& glyph);
  bool Down() const { return down_; }

 protected:
  void draw() override;
  int handle(int event) override;

 private:
  Fl_Pixmap& glyph_;
  bool down_ = false;
  bool held_ = false;
};

// ---- template definitions ---------------------------------------------------

template <size_t N>
Placement Place(const std::array<ControlLayout, N>& table, const FormLayout& form,
                std::string_view name, FltkFontTable& fonts) {
  const ControlLayout& layout = LayoutOf(table, name);
  const ControlOrigin origin = OriginOf(table, form, layout);
  return PlaceIn(layout, origin.parentX, origin.parentY, form, origin.parentColour, fonts);
}
