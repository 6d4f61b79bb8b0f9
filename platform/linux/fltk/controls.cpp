#include "platform/linux/fltk/controls.h"

#include <FL/Fl.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <iterator>

#include "face/scale.h"
#include "platform/linux/fltk/images.h"


namespace {


// A frame of the given thickness (one pixel at scale 1): top and left
// edges in one colour, bottom and right in another.
void Bevel(int x, int y, int w, int h, ColourNumber topLeft, ColourNumber bottomRight, int thickness) {
  for (int i = 0; i < thickness; ++i, ++x, ++y, w -= 2, h -= 2) {
    fl_color(ToFlColor(topLeft));
    fl_xyline(x, y, x + w - 2);
    fl_yxline(x, y, y + h - 2);
    fl_color(ToFlColor(bottomRight));
    fl_xyline(x, y + h - 1, x + w - 1);
    fl_yxline(x + w - 1, y, y + h - 1);
  }
}

// The sunken two-line frame of edit fields and check boxes, filled inside;
// each line as thick as the scale.
void SunkenField(int x, int y, int w, int h, ColourNumber fill, int scale) {
  Bevel(x, y, w, h, ButtonShadowColour, ButtonHighlightColour, scale);
  Bevel(x + scale, y + scale, w - 2 * scale, h - 2 * scale, ButtonDarkShadowColour, ButtonLightColour, scale);
  fl_rectf(x + 2 * scale, y + 2 * scale, w - 4 * scale, h - 4 * scale, ToFlColor(fill));
}

template <int Scale>
void SunkenFieldBox(int x, int y, int w, int h, Fl_Color fill) {
  uchar r, g, b;
  Fl::get_color(fill, r, g, b);
  SunkenField(x, y, w, h, RGBColor(r, g, b), Scale);
}

// The frame of edit fields at the scale, as an FLTK box type of the
// program's own (one per scale: a box type's drawing takes no argument).
// Each field names it again; naming it is cheap and always the same.
Fl_Boxtype SunkenFieldBoxtype(int scale) {
  constexpr Fl_Box_Draw_F* Drawings[] = {SunkenFieldBox<1>, SunkenFieldBox<2>, SunkenFieldBox<3>,
                                         SunkenFieldBox<4>};
  static_assert(std::size(Drawings) == LargestScale);
  const auto type = static_cast<Fl_Boxtype>(FL_FREE_BOXTYPE + scale - 1);
  Fl::set_boxtype(type, Drawings[scale - 1], static_cast<uchar>(2 * scale), static_cast<uchar>(2 * scale),
                  static_cast<uchar>(4 * scale), static_cast<uchar>(4 * scale));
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
  w.copy_label(std::string(p.caption).c_str());
}

}  // namespace

Fl_Color ToFlColor(ColourNumber colour) {
  if (IsSystemColour(colour)) colour = StandardSchemeColour(SystemColourOf(colour));
  return fl_rgb_color(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

Fl_Widget* MakeControl(ControlKind kind, const Placement& p, ProgramImages& images) {
  switch (kind) {
    case ControlKind::Label: return new TextLabel(p);
    case ControlKind::Panel: return new BevelPanel(p);
    case ControlKind::GroupBox: return new GroupFrame(p);
    case ControlKind::Image: return new IconImage(p, images.ProgramIcon());
    case ControlKind::Edit: return new EditField(p);
    case ControlKind::CheckBox: return new CheckBox(p);
    case ControlKind::RadioButton: return new RadioButton(p);
    case ControlKind::Button: return new PushButton(p);
    case ControlKind::SpeedButton: return new GlyphSwitch(p, images.SwitchGlyph());
  }
  return nullptr;
}

// ---- TextLabel -----------------------------------------------------------------

TextLabel::TextLabel(const Placement& p)
    : Fl_Box(p.x, p.y, p.w, p.h),
      caption_(p.caption),
      opaque_(p.ownColour) {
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

BevelPanel::BevelPanel(const Placement& p) : Fl_Group(p.x, p.y, p.w, p.h), scale_(p.scale) {
  box(FL_NO_BOX);
  color(p.colour);
  clip_children(1);
}

void BevelPanel::draw() {
  if (damage() & ~FL_DAMAGE_CHILD) {
    fl_rectf(x(), y(), w(), h(), color());
    const int t = scale_;
    Bevel(x(), y(), w(), h(), ButtonHighlightColour, ButtonShadowColour, t);
    Bevel(x() + t, y() + t, w() - 2 * t, h() - 2 * t, ButtonShadowColour, ButtonHighlightColour, t);
  }
  draw_children();
}

GroupFrame::GroupFrame(const Placement& p) : Fl_Group(p.x, p.y, p.w, p.h), scale_(p.scale) {
  box(FL_NO_BOX);
  ApplyPlacement(*this, p);
  align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
}

void GroupFrame::draw() {
  if (damage() & ~FL_DAMAGE_CHILD) {
    fl_rectf(x(), y(), w(), h(), color());
    fl_font(labelfont(), labelsize());
    const int top = y() + fl_height() / 2;
    // The etched frame: a shadow line with a highlight line inside and
    // below it, each as thick as the scale.
    const int t = scale_;
    const int right = x() + w();
    const int bottom = y() + h();
    fl_color(ToFlColor(ButtonShadowColour));
    for (int i = 0; i < t; ++i) fl_rect(x() + i, top + i, w() - t - 2 * i, bottom - t - top - 2 * i);
    fl_color(ToFlColor(ButtonHighlightColour));
    fl_rectf(x() + t, top + t, w() - 3 * t, t);    // inside the top edge
    fl_rectf(x() + t, top + t, t, bottom - top - 3 * t);  // inside the left edge
    fl_rectf(x(), bottom - t, w(), t);             // below the bottom edge
    fl_rectf(right - t, top, t, bottom - top);     // right of the right edge
    // The caption on the top edge, on the box's colour.
    const int textWidth = static_cast<int>(fl_width(label()));
    fl_rectf(x() + 8 * t, y(), textWidth, fl_height(), color());
    fl_color(labelcolor());
    fl_draw(label(), x() + 8 * t, y() + fl_height() - fl_descent());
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
  box(SunkenFieldBoxtype(p.scale));
  textfont(p.font);
  textsize(p.fontSize);
  textcolor(p.fontColour);
  color(p.colour);
  selection_color(FL_SELECTION_COLOR);
  value(std::string(p.caption).c_str());
}

void EditField::SetColour(ColourNumber colour) {
  const Fl_Color c = ToFlColor(colour);
  if (color() == c) return;
  color(c);
  redraw();
}

void EditField::SelectAll() { position(size(), 0); }

// ---- CheckBox, RadioButton ----------------------------------------------------

CheckBox::CheckBox(const Placement& p) : Fl_Button(p.x, p.y, p.w, p.h), scale_(p.scale) {
  type(FL_TOGGLE_BUTTON);
  box(FL_NO_BOX);
  ApplyPlacement(*this, p);
}

void CheckBox::draw() {
  fl_rectf(x(), y(), w(), h(), color());
  DrawLeftCaption(*this);
  const int t = scale_;
  const int size = 13 * t;
  const int bx = x() + w() - size;
  const int by = y() + (h() - size) / 2;
  SunkenField(bx, by, size, size, WindowColour, t);
  if (value()) {
    // The tick of a classic Windows check box: a 7 x 7 mark, three pixels
    // thick, down to the lower left third and up to the top right corner
    // (each pixel a square as wide as the scale).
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
        if (Tick[row][column] == '#') fl_rectf(bx + (3 + column) * t, by + (3 + row) * t, t, t);
  }
  if (Fl::focus() == this) draw_focus(FL_NO_BOX, x(), y(), w() - size - 2, h());
}

RadioButton::RadioButton(const Placement& p) : Fl_Button(p.x, p.y, p.w, p.h), scale_(p.scale) {
  type(FL_RADIO_BUTTON);
  box(FL_NO_BOX);
  ApplyPlacement(*this, p);
}

void RadioButton::draw() {
  fl_rectf(x(), y(), w(), h(), color());
  DrawLeftCaption(*this);
  const int t = scale_;
  const int size = 12 * t;
  const int bx = x() + w() - size;
  const int by = y() + (h() - size) / 2;
  fl_color(ToFlColor(WindowColour));
  fl_pie(bx, by, size, size, 0, 360);
  // The rings, each as thick as the scale.
  for (int i = 0; i < t; ++i) {
    fl_color(ToFlColor(ButtonShadowColour));
    fl_arc(bx + i, by + i, size - 2 * i, size - 2 * i, 45, 225);
    fl_color(ToFlColor(ButtonHighlightColour));
    fl_arc(bx + i, by + i, size - 2 * i, size - 2 * i, 225, 405);
    fl_color(ToFlColor(ButtonDarkShadowColour));
    fl_arc(bx + t + i, by + t + i, size - 2 * t - 2 * i, size - 2 * t - 2 * i, 45, 225);
  }
  if (value()) {
    fl_color(FL_BLACK);
    fl_pie(bx + 4 * t, by + 4 * t, 4 * t, 4 * t, 0, 360);
  }
  if (Fl::focus() == this) draw_focus(FL_NO_BOX, x(), y(), w() - size - 2, h());
}

// ---- PushButton ------------------------------------------------------------------

PushButton::PushButton(const Placement& p) : Fl_Button(p.x, p.y, p.w, p.h), scale_(p.scale) {
  box(FL_NO_BOX);
  ApplyPlacement(*this, p);
}

void PushButton::draw() {
  const bool pressed = value() != 0;
  const int t = scale_;
  fl_rectf(x(), y(), w(), h(), color());
  if (pressed) {
    Bevel(x(), y(), w(), h(), ButtonDarkShadowColour, ButtonDarkShadowColour, t);
    Bevel(x() + t, y() + t, w() - 2 * t, h() - 2 * t, ButtonShadowColour, ButtonShadowColour, t);
  } else {
    Bevel(x(), y(), w(), h(), ButtonHighlightColour, ButtonDarkShadowColour, t);
    Bevel(x() + t, y() + t, w() - 2 * t, h() - 2 * t, ButtonLightColour, ButtonShadowColour, t);
  }
  const int shift = pressed ? t : 0;
  fl_font(labelfont(), labelsize());
  fl_color(labelcolor());
  fl_draw(label(), x() + shift, y() + shift, w(), h(), FL_ALIGN_CENTER, nullptr, 0);
  if (Fl::focus() == this) draw_focus(FL_NO_BOX, x() + 2 * t, y() + 2 * t, w() - 4 * t, h() - 4 * t);
}

// ---- GlyphSwitch ----------------------------------------------------------------

GlyphSwitch::GlyphSwitch(const Placement& p, Fl_Pixmap& glyph)
    : Fl_Widget(p.x, p.y, p.w, p.h),
      scale_(p.scale),
      // A pixmap's copy to a larger size repeats its pixels (no blending).
      enlarged_(p.scale > 1 ? glyph.copy(glyph.w() * p.scale, glyph.h() * p.scale) : nullptr),
      glyph_(enlarged_ ? *enlarged_ : static_cast<Fl_Image&>(glyph)) {
  box(FL_NO_BOX);
  clear_visible_focus();
}

GlyphSwitch::~GlyphSwitch() = default;

void GlyphSwitch::draw() {
  const int t = scale_;
  const Point origin = switch_.GlyphOrigin(w() / t, h() / t);
  glyph_.draw(x(), y(), w(), h(), origin.x * t, origin.y * t);
}

int GlyphSwitch::handle(int event) {
  switch (event) {
    case FL_PUSH:
      if (Fl::event_button() == FL_LEFT_MOUSE && switch_.Press()) redraw();
      return 1;  // other buttons are taken and do nothing
    case FL_DRAG:
      if (Fl::event_state(FL_BUTTON1) && switch_.Drag(Fl::event_inside(this) != 0)) redraw();
      return 1;
    case FL_RELEASE:
      if (Fl::event_button() == FL_LEFT_MOUSE && switch_.Release()) {
        redraw();
        do_callback();
      }
      return 1;
    default:
      return 0;
  }
}
