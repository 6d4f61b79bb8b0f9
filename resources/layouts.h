// The layouts of the meter window and the settings dialog: every control's
// place, size, font and text. The windows are built from these tables; the
// code refers to a control by its name only.
#pragma once

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "face/canvas.h"

// The desktop's system colours as the windows use them.
inline constexpr TColor clBtnFace = RGBColor(240, 240, 240);
inline constexpr TColor clMenu = RGBColor(240, 240, 240);
inline constexpr TColor clWindow = RGBColor(255, 255, 255);
inline constexpr TColor clWindowText = RGBColor(0, 0, 0);
inline constexpr TColor cl3DDkShadow = RGBColor(105, 105, 105);
inline constexpr TColor clBtnHighlight = RGBColor(255, 255, 255);
inline constexpr TColor clBtnShadow = RGBColor(160, 160, 160);

// A control's background that is its parent's colour.
inline constexpr TColor ParentColour = 0xFFFFFFFFu;

enum class ControlKind {
  Label,        // text on the parent's colour, its cell's top-left at (Left, Top)
  Panel,        // raised outer and lowered inner bevel, one pixel each
  GroupBox,     // etched frame with its caption on the top edge
  Image,        // the program icon, stretched to the control's size
  Edit,         // one-line edit field
  CheckBox,     // caption left of the box
  RadioButton,  // caption left of the button
  Button,       // push button
  SpeedButton,  // latching button drawn from a four-image glyph
};

// Height is the character height in pixels (the em size of the face).
struct FontSpec {
  std::string_view Name;
  int Height = 0;
  bool Bold = false;
};

struct ControlLayout {
  std::string_view Name;
  ControlKind Kind;
  std::string_view Parent;  // empty: the window itself
  int Left, Top, Width, Height;
  std::string_view Caption;
  FontSpec Font;                  // Height 0: the window's default font
  TColor Colour = ParentColour;   // background
  TColor FontColour = clWindowText;
  int TabOrder = -1;       // among the parent's focusable controls; -1 for none
};

struct FormLayout {
  std::string_view Caption;
  int Width, Height;  // client size
  TColor Colour;
  FontSpec DefaultFont;
};

// ---- the meter window ------------------------------------------------------

inline constexpr std::string_view ApplicationTitle = "PPM";  // the taskbar entry
inline constexpr int MeterBorder = 2;                         // inner border on every side
inline constexpr TColor MeterBorderColour = cl3DDkShadow;
inline constexpr int MeterWidth = 462;                        // outer
inline constexpr int MeterHeightWithStrip = 210;              // outer
inline constexpr int MeterHeightWithoutStrip = 164;           // outer

inline constexpr FormLayout Form1Layout{" PPM", MeterWidth - 2 * MeterBorder,
                                        MeterHeightWithStrip - 2 * MeterBorder, clBlack,
                                        {"MS Sans Serif", 11, false}};

inline constexpr FontSpec StripFont{"MS Sans Serif", 16, true};

inline constexpr std::array Form1Controls{
    ControlLayout{"Label2", ControlKind::Label, "", 118, 172, 13, 20, "A", StripFont, clBlack, clWhite},
    ControlLayout{"MSbutton", ControlKind::SpeedButton, "", 208, 168, 48, 28, "", {}},
    ControlLayout{"Label3", ControlKind::Label, "", 336, 172, 13, 20, "B", StripFont, clBlack, clWhite},
};

// The switch glyph: four images side by side in this order.
inline constexpr int GlyphImageWidth = 52;
inline constexpr int GlyphImageHeight = 32;
enum class GlyphImage { Up = 0, Disabled = 1, Pressed = 2, Down = 3 };

// ---- the settings dialog ---------------------------------------------------

inline constexpr std::string_view VersionText = "Quorvel Version 1.1";
inline constexpr std::string_view CreditText = "by the Quorvel developers";
inline constexpr std::string_view ContactText = "Contact: see the README";

inline constexpr FontSpec Sans13{"MS Sans Serif", 13, false};
inline constexpr FontSpec Sans13Bold{"MS Sans Serif", 13, true};
inline constexpr FontSpec Sans11{"MS Sans Serif", 11, false};
inline constexpr FontSpec Arial13{"Arial", 13, false};
inline constexpr FontSpec Arial16Bold{"Arial", 16, true};

inline constexpr FormLayout Form2Layout{" Peak Programme Meter", 337, 319, clBtnFace,
                                        {"MS Sans Serif", 11, false}};

// In tab order within each parent; labels and images take no focus.
inline constexpr std::array Form2Controls{
    ControlLayout{"Panel1", ControlKind::Panel, "", 8, 8, 321, 81, "", {}, clMenu, clWindowText, 0},
    ControlLayout{"Image1", ControlKind::Image, "Panel1", 16, 17, 57, 48, "", {}},
    ControlLayout{"Label1", ControlKind::Label, "Panel1", 111, 13, 57, 19, "version", Arial16Bold},
    ControlLayout{"Label2", ControlKind::Label, "Panel1", 109, 36, 97, 16, CreditText, Arial13},
    ControlLayout{"Label3", ControlKind::Label, "Panel1", 108, 57, 173, 16, ContactText, Arial13},

    ControlLayout{"Panel2", ControlKind::Panel, "", 8, 96, 321, 185, "", {}, clBtnFace, clWindowText, 1},
    ControlLayout{"Label9", ControlKind::Label, "Panel2", 12, 11, 67, 16, "Calibration:", Sans13},
    ControlLayout{"Label5", ControlKind::Label, "Panel2", 12, 30, 163, 16, "PPM '4' or 0 dB reference = ", Arial13},
    ControlLayout{"Edit1", ControlKind::Edit, "Panel2", 196, 26, 36, 24, " -12", Sans13, clWindow, clWindowText, 0},
    ControlLayout{"Label7", ControlKind::Label, "Panel2", 242, 30, 13, 13, "dB", {}},
    ControlLayout{"Label6", ControlKind::Label, "Panel2", 16, 56, 167, 13, "( eg.  SMPTE -20,  consumer -12 )  ", {}},
    ControlLayout{"Label13", ControlKind::Label, "Panel2", 192, 56, 78, 16, "Headroom = ", Sans13},
    ControlLayout{"Label14", ControlKind::Label, "Panel2", 275, 56, 5, 16, "", Sans13Bold},
    ControlLayout{"CheckBox2", ControlKind::CheckBox, "Panel2", 12, 149, 125, 20, "Aways on top", Sans13, ParentColour, clWindowText, 1},
    ControlLayout{"GroupBox1", ControlKind::GroupBox, "Panel2", 8, 88, 265, 49, "  M-S Mode  ", Sans13, ParentColour, clWindowText, 2},
    ControlLayout{"RadioButton3", ControlKind::RadioButton, "GroupBox1", 24, 24, 97, 17, "M = (A+B) - 6dB", Sans11, ParentColour, clWindowText, 0},
    ControlLayout{"RadioButton4", ControlKind::RadioButton, "GroupBox1", 144, 24, 97, 17, "M = (A+B) - 3dB", Sans11, ParentColour, clWindowText, 1},
    ControlLayout{"CheckBox1", ControlKind::CheckBox, "Panel2", 184, 152, 121, 17, "Show AB - MS ", Sans13, ParentColour, clWindowText, 3},

    ControlLayout{"Button1", ControlKind::Button, "", 217, 288, 64, 25, "OK", {}, clBtnFace, clWindowText, 2},
    ControlLayout{"Button2", ControlKind::Button, "", 48, 288, 81, 25, "Exit program", {}, clBtnFace, clWindowText, 3},
};

// The layout of the named control; a name missing from the table is a
// programming error found at the first start.
template <size_t N>
constexpr const ControlLayout& LayoutOf(const std::array<ControlLayout, N>& table,
                                        std::string_view name) {
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const ControlLayout& c) { return c.Name == name; });
  if (it == table.end()) throw std::logic_error("no such control in the layout");
  return *it;
}
