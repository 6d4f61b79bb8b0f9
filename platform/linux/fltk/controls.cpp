#include "platform/linux/fltk/controls.h"

#include <FL/Fl.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>


namespace {


// One-pixel frame: top and left edges in one colour, bottom and right in another.
void Bevel(int x, int y, int w, int h, ColourNumber topLeft, ColourNumber bottomRight) {
  fl_color(ToFlColor(topLeft));
  fl_xyline(x, y, x + w - 2);
  fl_yxline(x, y, y + h - 2);
  fl_color(ToFlColor(bottomRight));
  fl_xyline(x, y + h - 1, x + w - 1);
  fl_yxline(x + w - 1, y, y + h - 1);
}

// The sunken two-pixel frame of edit fields and check boxes, filled inside.
void SunkenField(int x, int y, int w, int h, ColourNumber fill) {
  Bevel(x, y, w, h, ButtonShadowColour, ButtonHighlightColour);
  Bevel(x + 1, y + 1, w - 2, h - 2, ButtonDarkShadowColour, ButtonLightColour);
  fl_rectf(x + 2, y + 2, w - 4, h - 4, ToFlColor(fill));
}

void SunkenFieldBox(int x, int y, int w, int h, Fl_Color fill) {
  uchar r, g, b;
  Fl::get_color(fill, r, g, b);
  SunkenField(x, y, w, h, RGBColor(r, g, b));
}

// The frame of edit fields, as an FLTK box type of the program's own. Each
// field names it again; naming it is cheap and always the same.
Fl_Boxtype SunkenFieldBoxtype() {
  const auto type = static_cast<Fl_Boxtype>(FL_FREE_BOXTYPE);
  Fl::set_boxtype(type, SunkenFieldBox, 2, 2, 4, 4);
  return type;
}

// The caption of a check box or radio button at the control's left, centred
// vertically.
void DrawLeftCaption(const Fl_Widget& w) {
  fl_font(w.labelfont(), w.labelsize());
  fl_color(w.active_r() ? w.labelcolor() : fl_inactive(w.labelcolor()));
  fl_draw(w.label(), w.x(), w.y(), w.w(), w.h(),
          static_cast<Fl_Align>(FL_ALIGN_LEFT | FL_ALIGN_INSIDE), nullptr, 0);
}

void ApplyPlacement(Fl_Widget& w, const Placement& p) {
  w.labelfont(p.font);
  w.labelsize(p.fontSize);
  w.labelcolor(p.fontColour);
  w.color(p.colour);
  w.copy_label(std::string(p.layout->Caption).c_str());
}

}  // namespace

Fl_Color ToFlColor(ColourNumber colour) {
  if (IsSystemColour(colour)) colour = StandardSchemeColour(SystemColourOf(colour));
  return fl_rgb_color(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

Placement PlaceIn(const ControlLayout& layout, int parentX, int parentY, const FormLayout& form,
                  ColourNumber parentColour, FltkFontTable& fonts) {
  const FontSpec& font = layout.Font.Height > 0 ? layout.Font : form.DefaultFont;
  Placement p;
  p.x = parentX + layout.Left;
  p.y = parentY + layout.Top;
  p.w = layout.Width;
  p.h = layout.Height;
  p.font = fonts.FontNamed(font.Name, font.Bold);
  p.fontSize = font.Height;
  p.colour = ToFlColor(layout.Colour == ParentColour ? parentColour : layout.Colour);
  p.fontColour = ToFlColor(layout.FontColour);
  p.layout = &layout;
  return p;
}

// ---- TextLabel -----------------------------------------------------------------

TextLabel::TextLabel(const Placement& p)
    : Fl_Box(p.x, p.y, p.w, p.h),
      caption_(p.layout->Caption),
      opaque_(p.layout->Colour != ParentColour) {
  box(FL_NO_BOX);
  labelfont(p.font);
  labelsize(p.fontSize);
  labelcolor(p.fontColour);
  color(p.colour);
  AutoSize();
}

void TextLabel::SetCaption(std::string_view text) {
  if (text == caption_) return;
  redraw_label();  // the old text's area
  caption_ = text;
  AutoSize();
  redraw_label();
}

void TextLabel::AutoSize() {
  fl_font(labelfont(), labelsize());
  int w = 0;
  int h = 0;
  fl_measure(caption_.c_str(), w, h, 0);
  size(std::max(w, 1), fl_height());
}

void TextLabel::draw() {
  if (opaque_) fl_rectf(x(), y(), w(), h(), color());
  fl_font(labelfont(), labelsize());
  fl_color(labelcolor());
  fl_draw(caption_.c_str(), x(), y() + fl_height() - fl_descent());
}

// ---- BevelPanel, GroupFrame ------------------------------------------------------

BevelPanel::BevelPanel(const Placement& p) : Fl_Group(p.x, p.y, p.w, p.h) {
  box(FL_NO_BOX);
  color(p.colour);
  clip_children(1);
}

void BevelPanel::draw() {
  if (damage() & ~FL_DAMAGE_CHILD) {
    fl_rectf(x(), y(), w(), h(), color());
    Bevel(x(), y(), w(), h(), ButtonHighlightColour, ButtonShadowColour);
    Bevel(x() + 1, y() + 1, w() - 2, h() - 2, ButtonShadowColour, ButtonHighlightColour);
  }
  draw_children();
}

GroupFrame::GroupFrame(const Placement& p) : Fl_Group(p.x, p.y, p.w, p.h) {
  box(FL_NO_BOX);
  ApplyPlacement(*this, p);
  align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
}

void GroupFrame::draw() {
  if (damage() & ~FL_DAMAGE_CHILD) {
    fl_rectf(x(), y(), w(), h(), color());
    fl_font(labelfont(), labelsize());
    const int top = y() + fl_height() / 2;
    // The etched frame: a shadow line with a highlight line inside and below it.
    fl_color(ToFlColor(ButtonShadowColour));
    fl_rect(x(), top, w() - 1, y() + h() - top - 1);
    fl_color(ToFlColor(ButtonHighlightColour));
    fl_xyline(x() + 1, top + 1, x() + w() - 3);
    fl_yxline(x() + 1, top + 1, y() + h() - 3);
    fl_xyline(x(), y() + h() - 1, x() + w() - 1);
    fl_yxline(x() + w() - 1, top, y() + h() - 1);
    // The caption on the top edge, on the box's colour.
    const int textWidth = static_cast<int>(fl_width(label()));
    fl_rectf(x() + 8, y(), textWidth, fl_height(), color());
    fl_color(labelcolor());
    fl_draw(label(), x() + 8, y() + fl_height() - fl_descent());
  }
  draw_children();
}

// ---- IconImage -----------------------------------------------------------------

IconImage::IconImage(const Placement& p, Fl_RGB_Image& icon) : Fl_Box(p.x, p.y, p.w, p.h) {
  box(FL_NO_BOX);
  stretched_.reset(icon.copy(p.w, p.h));
  image(stretched_.get());
  align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
}

IconImage::~IconImage() { image(nullptr); }

// ---- EditField ------------------------------------------------------------------

EditField::EditField(const Placement& p) : Fl_Input(p.x, p.y, p.w, p.h) {
  box(SunkenFieldBoxtype());
  textfont(p.font);
  textsize(p.fontSize);
  textcolor(p.fontColour);
  color(p.colour);
  selection_color(FL_SELECTION_COLOR);
  value(std::string(p.layout->Caption).c_str());
}

void EditField::SetColour(ColourNumber colour) {
  const Fl_Color c = ToFlColor(colour);
  if (color() == c) return;
  color(c);
  redraw();
}

void EditField::SelectAll() { position(size(), 0); }

// ---- CheckBox, RadioButton ----------------------------------------------------

CheckBox::CheckBox(const Placement& p) : Fl_Button(p.x, p.y, p.w, p.h) {
  type(FL_TOGGLE_BUTTON);
  box(FL_NO_BOX);
  ApplyPlacement(*this, p);
  clear_visible_focus();
  set_visible_focus();
}

void CheckBox::draw() {
  fl_rectf(x(), y(), w(), h(), color());
  DrawLeftCaption(*this);
  const int size = 13;
  const int bx = x() + w() - size;
  const int by = y() + (h() - size) / 2;
  SunkenField(bx, by, size, size, WindowColour);
  if (value()) {
    // The tick of a classic Windows check box: a 7 x 7 mark, three pixels
    // thick, down to the lower left third and up to the top right corner.
    static constexpr const char* Tick[7] = {
        "......#",
        ".....##",
        "#...###",
        "##.###.",
        "#####..",
        ".###...",
        "..#....",
    };
    fl_color(FL_BLACK);
    for (int row = 0; row < 7; ++row)
      for (int column = 0; column < 7; ++column)
        if (Tick[row][column] == '#') fl_point(bx + 3 + column, by + 3 + row);
  }
  if (Fl::focus() == this) draw_focus(FL_NO_BOX, x(), y(), w() - size - 2, h());
}

RadioButton::RadioButton(const Placement& p) : Fl_Button(p.x, p.y, p.w, p.h) {
  type(FL_RADIO_BUTTON);
  box(FL_NO_BOX);
  ApplyPlacement(*this, p);
}

void RadioButton::draw() {
  fl_rectf(x(), y(), w(), h(), color());
  DrawLeftCaption(*this);
  const int size = 12;
  const int bx = x() + w() - size;
  const int by = y() + (h() - size) / 2;
  fl_color(ToFlColor(WindowColour));
  fl_pie(bx, by, size, size, 0, 360);
  fl_color(ToFlColor(ButtonShadowColour));
  fl_arc(bx, by, size, size, 45, 225);
  fl_color(ToFlColor(ButtonHighlightColour));
  fl_arc(bx, by, size, size, 225, 405);
  fl_color(ToFlColor(ButtonDarkShadowColour));
  fl_arc(bx + 1, by + 1, size - 2, size - 2, 45, 225);
  if (value()) {
    fl_color(FL_BLACK);
    fl_pie(bx + 4, by + 4, 4, 4, 0, 360);
  }
  if (Fl::focus() == this) draw_focus(FL_NO_BOX, x(), y(), w() - size - 2, h());
}

// ---- PushButton ------------------------------------------------------------------

PushButton::PushButton(const Placement& p) : Fl_Button(p.x, p.y, p.w, p.h) {
  box(FL_NO_BOX);
  ApplyPlacement(*this, p);
}

void PushButton::draw() {
  const bool pressed = value() != 0;
  fl_rectf(x(), y(), w(), h(), color());
  if (pressed) {
    fl_color(ToFlColor(ButtonDarkShadowColour));
    fl_rect(x(), y(), w(), h());
    fl_color(ToFlColor(ButtonShadowColour));
    fl_rect(x() + 1, y() + 1, w() - 2, h() - 2);
  } else {
    Bevel(x(), y(), w(), h(), ButtonHighlightColour, ButtonDarkShadowColour);
    Bevel(x() + 1, y() + 1, w() - 2, h() - 2, ButtonLightColour, ButtonShadowColour);
  }
  const int shift = pressed ? 1 : 0;
  fl_font(labelfont(), labelsize());
  fl_color(labelcolor());
  fl_draw(label(), x() + shift, y() + shift, w(), h(), FL_ALIGN_CENTER, nullptr, 0);
  if (Fl::focus() == this) draw_focus(FL_NO_BOX, x() + 2, y() + 2, w() - 4, h() - 4);
}

// ---- GlyphSwitch ----------------------------------------------------------------

GlyphSwitch::GlyphSwitch(const Placement& p, Fl_Pixmap& glyph)
    : Fl_Widget(p.x, p.y, p.w, p.h), glyph_(glyph) {
  box(FL_NO_BOX);
  clear_visible_focus();
}

void GlyphSwitch::draw() {
  GlyphImage shown = GlyphImage::Up;
  if (down_) {
    shown = GlyphImage::Down;
  } else if (held_) {
    shown = GlyphImage::Pressed;
  }
  // The image is centred on the button and cut to it; a pressed or latched
  // button shows it one pixel further down and right.
  const int shift = shown == GlyphImage::Up ? 0 : 1;
  const int cx = static_cast<int>(shown) * GlyphImageWidth + (GlyphImageWidth - w()) / 2 - shift;
  const int cy = (GlyphImageHeight - h()) / 2 - shift;
  glyph_.draw(x(), y(), w(), h(), cx, cy);
}

int GlyphSwitch::handle(int event) {
  switch (event) {
    case FL_PUSH:
      if (Fl::event_button() == FL_LEFT_MOUSE) {
        held_ = true;
        redraw();
      }
      return 1;  // other buttons are taken and do nothing
    case FL_DRAG:
      if (Fl::event_state(FL_BUTTON1)) {
        const bool inside = Fl::event_inside(this) != 0;
        if (inside != held_) {
          held_ = inside;
          redraw();
        }
      }
      return 1;
    case FL_RELEASE:
      if (Fl::event_button() == FL_LEFT_MOUSE && held_) {
        held_ = false;
        down_ = !down_;
        redraw();
        do_callback();
      }
      return 1;
    default:
      return 0;
  }
}
