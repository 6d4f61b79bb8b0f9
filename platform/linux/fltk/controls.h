// The standard controls of the two windows, drawn in the desktop's classic
// 3-D style and placed from the layout tables: label, panel, group box,
// image, edit field, check box and radio button with the caption on the
// left, push button, and the latching speed button of the meter's strip.
// At a screen scale above 1 (face/scale.h) every place, size, font, line
// and mark of a control is that many times the layout's.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

#include <memory>
#include <string>
#include <string_view>

#include "meter/ms_switch.h"
#include "platform/linux/fltk/font_table.h"
#include "resources/layouts.h"

class Fl_Image;
class Fl_Pixmap;
class Fl_RGB_Image;

Fl_Color ToFlColor(ColourNumber colour);

// A control's place in window coordinates, with its resolved font and
// colours, all at the screen's scale.
struct Placement {
  int x = 0, y = 0, w = 0, h = 0;
  int scale = 1;  // the screen's: each line of the control's frame is this wide
  Fl_Font font = 0;
  int fontSize = 0;
  Fl_Color colour = 0;
  Fl_Color fontColour = 0;
  const ControlLayout* layout = nullptr;
};

// Where the named control of the table lies in its window at the screen's
// scale: its own place plus the places of the controls it sits in, times
// the scale. Its font, from the program's font table, falls back to the
// window's default font; its size too is times the scale.
template <size_t N>
Placement Place(const std::array<ControlLayout, N>& table, const FormLayout& form,
                std::string_view name, FltkFontTable& fonts, int scale);

// The same for a control whose parent lies at (parentX, parentY) of the
// layout (96-dpi pixels).
Placement PlaceIn(const ControlLayout& layout, int parentX, int parentY, const FormLayout& form,
                  ColourNumber parentColour, FltkFontTable& fonts, int scale);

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

 private:
  int scale_;
};

// A group box: an etched frame with the caption on its top edge.
class GroupFrame : public Fl_Group {
 public:
  explicit GroupFrame(const Placement& p);

 protected:
  void draw() override;

 private:
  int scale_;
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

 private:
  int scale_;
};

class RadioButton : public Fl_Button {
 public:
  explicit RadioButton(const Placement& p);
  bool Checked() const { return value() != 0; }
  void Check() { setonly(); }

 protected:
  void draw() override;

 private:
  int scale_;
};

class PushButton : public Fl_Button {
 public:
  explicit PushButton(const Placement& p);

 protected:
  void draw() override;

 private:
  int scale_;
};

// The M/S switch (meter/ms_switch.h) in FLTK, drawn from the glyph of four
// images side by side. Each click with the left button flips it and then
// calls the callback. It takes no focus. At a scale above 1 the glyph is
// shown enlarged by whole pixels (each of its pixels a square of scale x
// scale).
class GlyphSwitch : public Fl_Widget {
 public:
  GlyphSwitch(const Placement& p, Fl_Pixmap& glyph);
  ~GlyphSwitch() override;
  bool Down() const { return switch_.Down(); }

 protected:
  void draw() override;
  int handle(int event) override;

 private:
  int scale_;
  std::unique_ptr<Fl_Image> enlarged_;  // the glyph at the scale, when above 1
  Fl_Image& glyph_;
  MsSwitch switch_;
};

// ---- template definitions ---------------------------------------------------

template <size_t N>
Placement Place(const std::array<ControlLayout, N>& table, const FormLayout& form,
                std::string_view name, FltkFontTable& fonts, int scale) {
  const ControlLayout& layout = LayoutOf(table, name);
  const ControlOrigin origin = OriginOf(table, form, layout);
  return PlaceIn(layout, origin.parentX, origin.parentY, form, origin.parentColour, fonts, scale);
}
