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

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "meter/ms_switch.h"
#include "platform/linux/fltk/font_table.h"
#include "resources/layouts.h"

class Fl_Image;
class Fl_Pixmap;
class Fl_RGB_Image;
class ProgramImages;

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
  std::string_view caption;  // the layout's text
  bool ownColour = false;    // the layout gives the control a background of its own
};

// Where a control whose parent lies at (parentX, parentY) of the layout
// (96-dpi pixels) lies in its window at the screen's scale. Its font, from
// the program's font table, falls back to the window's default font; its
// size too is times the scale.
template <typename Id>
Placement PlaceIn(const ControlLayout<Id>& layout, int parentX, int parentY, const FormLayout& form,
                  ColourNumber parentColour, FltkFontTable& fonts, int scale);

// Makes the FLTK widget of a control of this kind at its place. The icon
// and the switch take their images from the program's.
Fl_Widget* MakeControl(ControlKind kind, const Placement& p, ProgramImages& images);

// The widget each kind of control is made as (MakeControl).
template <ControlKind Kind>
struct WidgetOf;

// The controls of a layout table, made in the table's order (the tab
// order) by their kinds: each into the panel or group box the table puts
// it in, or into the root (the window, or the part of it the table's
// places are measured in). The code reaches each by its enumerator, as the
// widget its kind makes: controls.Get<DialogControl::calibrationField>()
// is the EditField.
template <const auto& Table>
class LaidOutControls {
 public:
  using Id = decltype(Table[0].Control);

  LaidOutControls(Fl_Group& root, const FormLayout& form, FltkFontTable& fonts, ProgramImages& images, int scale);

  template <auto Control>
  auto& Get() const {
    static_assert(std::is_same_v<decltype(Control), Id>, "a control of another window");
    using Widget = typename WidgetOf<LayoutOf(Table, Control).Kind>::Type;
    return *static_cast<Widget*>(widgets_[Index(Control)]);
  }

 private:
  std::array<Fl_Widget*, std::tuple_size_v<std::remove_cvref_t<decltype(Table)>>> widgets_{};
};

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

template <typename Id>
Placement PlaceIn(const ControlLayout<Id>& layout, int parentX, int parentY, const FormLayout& form,
                  ColourNumber parentColour, FltkFontTable& fonts, int scale) {
  const FontSpec& font = layout.Font.Height > 0 ? layout.Font : form.DefaultFont;
  Placement p;
  p.x = (parentX + layout.Left) * scale;
  p.y = (parentY + layout.Top) * scale;
  p.w = layout.Width * scale;
  p.h = layout.Height * scale;
  p.scale = scale;
  p.font = fonts.FontNamed(font.Name, font.Bold);
  p.fontSize = font.Height * scale;
  p.colour = ToFlColor(layout.Colour == ParentColour ? parentColour : layout.Colour);
  p.fontColour = ToFlColor(layout.FontColour);
  p.caption = layout.Caption;
  p.ownColour = layout.Colour != ParentColour;
  return p;
}

template <> struct WidgetOf<ControlKind::Label> { using Type = TextLabel; };
template <> struct WidgetOf<ControlKind::Panel> { using Type = BevelPanel; };
template <> struct WidgetOf<ControlKind::GroupBox> { using Type = GroupFrame; };
template <> struct WidgetOf<ControlKind::Image> { using Type = IconImage; };
template <> struct WidgetOf<ControlKind::Edit> { using Type = EditField; };
template <> struct WidgetOf<ControlKind::CheckBox> { using Type = CheckBox; };
template <> struct WidgetOf<ControlKind::RadioButton> { using Type = RadioButton; };
template <> struct WidgetOf<ControlKind::Button> { using Type = PushButton; };
template <> struct WidgetOf<ControlKind::SpeedButton> { using Type = GlyphSwitch; };

template <const auto& Table>
LaidOutControls<Table>::LaidOutControls(Fl_Group& root, const FormLayout& form, FltkFontTable& fonts,
                                        ProgramImages& images, int scale) {
  // Each widget is put where the table says, not into the group FLTK has
  // open (a new panel or group box opens itself).
  Fl_Group* const open = Fl_Group::current();
  for (const auto& c : Table) {
    const ControlOrigin origin = OriginOf(Table, form, c);
    Fl_Group::current(nullptr);
    Fl_Widget* widget =
        MakeControl(c.Kind, PlaceIn(c, origin.parentX, origin.parentY, form, origin.parentColour, fonts, scale), images);
    Fl_Group* parent = c.Parent ? widgets_[Index(*c.Parent)]->as_group() : &root;
    parent->add(widget);
    widgets_[Index(c.Control)] = widget;
  }
  Fl_Group::current(open);
}
