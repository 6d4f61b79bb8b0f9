#include "platform/linux/fltk/message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/fltk/controls.h"

// After the controls: fl_draw.H brings in Xlib's macros.
#include <FL/fl_draw.H>

namespace {

constexpr int Margin = 20;
constexpr int TextWidthLimit = 480;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;
constexpr int MinimumWidth = 180;

// Placed by the text's size rather than from a table.
enum class MessageBoxControl { text, okButton };
constexpr ControlLayout<MessageBoxControl> TextLayout{MessageBoxControl::text, ControlKind::Label, {}, 0, 0, 0, 0, "",
                                                      {"MS Sans Serif", 13, false}};
constexpr ControlLayout<MessageBoxControl> OkLayout{MessageBoxControl::okButton, ControlKind::Button, {}, 0, 0,
                                                    ButtonWidth, ButtonHeight, "OK", {"MS Sans Serif", 11, false},
                                                    ButtonFaceColour};
constexpr FormLayout BoxLayout{"", 0, 0, ButtonFaceColour, {"MS Sans Serif", 11, false}};

// The text, wrapped at the width limit (times the scale), in the box's font.
class MessageText : public Fl_Widget {
 public:
  MessageText(const Placement& p, std::string text)
      : Fl_Widget(p.x, p.y, p.w, p.h), text_(std::move(text)), widthLimit_(TextWidthLimit * p.scale) {
    labelfont(p.font);
    labelsize(p.fontSize);
    labelcolor(p.fontColour);
  }
  // The size the text takes.
  void Measure(int& w, int& h) const {
    fl_font(labelfont(), labelsize());
    w = widthLimit_;
    h = 0;
    fl_measure(text_.c_str(), w, h, 0);
  }

 protected:
  void draw() override {
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    fl_draw(text_.c_str(), x(), y(), w(), h(),
            static_cast<Fl_Align>(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP),
            nullptr, 0);
  }

 private:
  std::string text_;
  int widthLimit_;
};

class MessageBoxWindow : public Fl_Double_Window {
 public:
  MessageBoxWindow(std::string_view caption, std::string_view text, FltkFontTable& fonts, int scale)
      : Fl_Double_Window(10, 10) {
    copy_label(std::string(caption).c_str());
    color(ToFlColor(ButtonFaceColour));
    text_ = new MessageText(PlaceIn(TextLayout, Margin, Margin, BoxLayout, ButtonFaceColour, fonts, scale),
                            std::string(text));
    // The text's size is measured at the scale; the rest is laid out in
    // 96-dpi pixels and multiplied.
    int tw = 0, th = 0;
    text_->Measure(tw, th);
    const int margin = Margin * scale;
    const int width = std::max(tw + 2 * margin, MinimumWidth * scale);
    const int height = margin + th + margin + (ButtonHeight + Margin / 2) * scale;
    text_->resize(margin, margin, tw, th);
    // PlaceIn takes the button's parent place in 96-dpi pixels: a width of
    // the scaled box that the scale does not divide is rounded down.
    ok_ = new PushButton(PlaceIn(OkLayout, (width / scale - ButtonWidth) / 2,
                                 (height - margin / 2) / scale - ButtonHeight, BoxLayout, ButtonFaceColour, fonts,
                                 scale));
    ok_->shortcut(FL_Enter);
    ok_->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    end();
    size(width, height);
    size_range(width, height, width, height);
    set_modal();
    // The close box and Escape dismiss it too.
    callback([](Fl_Widget* w, void*) { w->hide(); });
  }

  // Shows the box in the middle of the screen until it is dismissed.
  void Run() {
    int sx, sy, sw, sh;
    Fl::screen_xywh(sx, sy, sw, sh);
    position(sx + (sw - w()) / 2, sy + (sh - h()) / 2);
    show();
    ok_->take_focus();
    while (shown()) Fl::wait();
  }

 private:
  MessageText* text_;
  PushButton* ok_;
};

}  // namespace

void MessageBoxes::Show(std::string_view caption, std::string_view text) {
  MessageBoxWindow box(caption, text, fonts_, scale_);
  up_.push_back(&box);
  box.Run();
  up_.erase(std::find(up_.begin(), up_.end(), &box));
}

void MessageBoxes::EndAll() {
  for (Fl_Window* box : up_) box->hide();
}
