// The layouts of the meter window and the settings dialog: every control's
// place, size, font and text. The windows are built from these tables; the
// code refers to a control by its name only.
#pragma once

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "face/canvas.h"

// The desktop's own colours, by what they colour. The layouts and the
// controls name them; each platform gives their values when it draws:
// Windows asks the system (GetSysColor), so that the user's scheme, a
// high-contrast one included, is honoured; Linux has no such scheme for
// these windows and takes Windows' standard values (StandardSchemeColour).
enum class SystemColour : uint32_t {
  ButtonFace,        // dialogs, panels, buttons
  Menu,              // the about panel
  Window,            // an edit field's background
  WindowText,        // text on all of these
  ButtonHighlight,   // the lit outer edge of a bevel
  ButtonLight,       // the lit inner edge
  ButtonShadow,      // the shaded inner edge
  ButtonDarkShadow,  // the shaded outer edge, and the meter window's border
};
inline constexpr uint32_t SystemColourCount = 8;

// In a layout a system colour stands where a colour number would, as a
// number above every colour number (which use 24 bits).
inline constexpr ColourNumber SystemColourBase = 0x01000000u;
constexpr ColourNumber FromSystem(SystemColour c) { return SystemColourBase + static_cast<uint32_t>(c); }
constexpr bool IsSystemColour(ColourNumber c) {
  return c >= SystemColourBase && c < SystemColourBase + SystemColourCount;
}
constexpr SystemColour SystemColourOf(ColourNumber c) { return static_cast<SystemColour>(c - SystemColourBase); }

inline constexpr ColourNumber ButtonFaceColour = FromSystem(SystemColour::ButtonFace);
inline constexpr ColourNumber MenuColour = FromSystem(SystemColour::Menu);
inline constexpr ColourNumber WindowColour = FromSystem(SystemColour::Window);
inline constexpr ColourNumber WindowTextColour = FromSystem(SystemColour::WindowText);
inline constexpr ColourNumber ButtonHighlightColour = FromSystem(SystemColour::ButtonHighlight);
inline constexpr ColourNumber ButtonLightColour = FromSystem(SystemColour::ButtonLight);
inline constexpr ColourNumber ButtonShadowColour = FromSystem(SystemColour::ButtonShadow);
inline constexpr ColourNumber ButtonDarkShadowColour = FromSystem(SystemColour::ButtonDarkShadow);

// Windows' standard scheme.
constexpr ColourNumber StandardSchemeColour(SystemColour c) {
  switch (c) {
    // NOLINTNEXTLINE(bugprone-branch-clone): menus have the buttons' grey in this scheme
    case SystemColour::ButtonFace: return RGBColor(240, 240, 240);
    case SystemColour::Menu: return RGBColor(240, 240, 240);
    case SystemColour::Window: return RGBColor(255, 255, 255);
    case SystemColour::WindowText: return RGBColor(0, 0, 0);
    case SystemColour::ButtonHighlight: return RGBColor(255, 255, 255);
    case SystemColour::ButtonLight: return RGBColor(227, 227, 227);
    case SystemColour::ButtonShadow: return RGBColor(160, 160, 160);
    case SystemColour::ButtonDarkShadow: return RGBColor(105, 105, 105);
  }
  return RGBColor(0, 0, 0);
}

// A control's background that is its parent's colour.
inline constexpr ColourNumber ParentColour = 0xFFFFFFFFu;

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
  ColourNumber Colour = ParentColour;   // background
  ColourNumber FontColour = WindowTextColour;
  int TabOrder = -1;       // among the parent's focusable controls; -1 for none
};

struct FormLayout {
  std::string_view Caption;
  int Width, Height;  // client size
  ColourNumber Colour;
  FontSpec DefaultFont;
};

// ---- the meter window ------------------------------------------------------

inline constexpr std::string_view ApplicationTitle = "PPM";  // the taskbar entry
inline constexpr int MeterBorder = 2;                         // inner border on every side
inline constexpr ColourNumber MeterBorderColour = ButtonDarkShadowColour;
inline constexpr int MeterWidth = 462;                        // outer
inline constexpr int MeterHeightWithStrip = 210;              // outer
inline constexpr int MeterHeightWithoutStrip = 164;           // outer

inline constexpr std::string_view MeterCaption = " PPM";  // not shown; the window's own name

inline constexpr FormLayout MeterWindowLayout{MeterCaption, MeterWidth - 2 * MeterBorder,
                                        MeterHeightWithStrip - 2 * MeterBorder, BlackColour,
                                        {"MS Sans Serif", 11, false}};

inline constexpr FontSpec StripFont{"MS Sans Serif", 16, true};

inline constexpr std::array MeterWindowControls{
    ControlLayout{"leftChannelLabel", ControlKind::Label, "", 118, 172, 13, 20, "A", StripFont, BlackColour, WhiteColour},
    ControlLayout{"msSwitch", ControlKind::SpeedButton, "", 208, 168, 48, 28, "", {}},
    ControlLayout{"rightChannelLabel", ControlKind::Label, "", 336, 172, 13, 20, "B", StripFont, BlackColour, WhiteColour},
};

// The switch glyph: four images side by side in this order.
inline constexpr int GlyphImageWidth = 52;
inline constexpr int GlyphImageHeight = 32;
enum class GlyphImage { Up = 0, Disabled = 1, Pressed = 2, Down = 3 };

// ---- the settings dialog ---------------------------------------------------

inline constexpr std::string_view CreditText = "by the Quorvel developers";
inline constexpr std::string_view ContactText = "Contact: see the README";

inline constexpr FontSpec Sans13{"MS Sans Serif", 13, false};
inline constexpr FontSpec Sans13Bold{"MS Sans Serif", 13, true};
inline constexpr FontSpec Sans11{"MS Sans Serif", 11, false};
inline constexpr FontSpec Arial13{"Arial", 13, false};
inline constexpr FontSpec Arial16Bold{"Arial", 16, true};

inline constexpr FormLayout SettingsDialogLayout{" Peak Programme Meter", 337, 319, ButtonFaceColour,
                                        {"MS Sans Serif", 11, false}};

// In tab order within each parent; labels and images take no focus.
inline constexpr std::array SettingsDialogControls{
    ControlLayout{"aboutPanel", ControlKind::Panel, "", 8, 8, 321, 81, "", {}, MenuColour, WindowTextColour, 0},
    ControlLayout{"iconImage", ControlKind::Image, "aboutPanel", 16, 17, 57, 48, "", {}},
    ControlLayout{"versionLabel", ControlKind::Label, "aboutPanel", 111, 13, 57, 19, "version", Arial16Bold},
    ControlLayout{"creditLabel", ControlKind::Label, "aboutPanel", 109, 36, 97, 16, CreditText, Arial13},
    ControlLayout{"contactLabel", ControlKind::Label, "aboutPanel", 108, 57, 173, 16, ContactText, Arial13},

    ControlLayout{"settingsPanel", ControlKind::Panel, "", 8, 96, 321, 185, "", {}, ButtonFaceColour, WindowTextColour, 1},
    ControlLayout{"calibrationCaption", ControlKind::Label, "settingsPanel", 12, 11, 67, 16, "Calibration:", Sans13},
    ControlLayout{"referenceCaption", ControlKind::Label, "settingsPanel", 12, 30, 163, 16, "PPM '4' or 0 dB reference = ", Arial13},
    ControlLayout{"calibrationField", ControlKind::Edit, "settingsPanel", 196, 26, 36, 24, " -12", Sans13, WindowColour, WindowTextColour, 0},
    ControlLayout{"dBCaption", ControlKind::Label, "settingsPanel", 242, 30, 13, 13, "dB", {}},
    ControlLayout{"exampleCaption", ControlKind::Label, "settingsPanel", 16, 56, 167, 13, "( eg.  SMPTE -20,  consumer -12 )  ", {}},
    ControlLayout{"headroomCaption", ControlKind::Label, "settingsPanel", 192, 56, 78, 16, "Headroom = ", Sans13},
    ControlLayout{"headroomLabel", ControlKind::Label, "settingsPanel", 275, 56, 5, 16, "", Sans13Bold},
    ControlLayout{"alwaysOnTopBox", ControlKind::CheckBox, "settingsPanel", 12, 149, 125, 20, "Aways on top", Sans13, ParentColour, WindowTextColour, 1},
    ControlLayout{"msLawGroup", ControlKind::GroupBox, "settingsPanel", 8, 88, 265, 49, "  M-S Mode  ", Sans13, ParentColour, WindowTextColour, 2},
    ControlLayout{"minus6dBLawButton", ControlKind::RadioButton, "msLawGroup", 24, 24, 97, 17, "M = (A+B) - 6dB", Sans11, ParentColour, WindowTextColour, 0},
    ControlLayout{"minus3dBLawButton", ControlKind::RadioButton, "msLawGroup", 144, 24, 97, 17, "M = (A+B) - 3dB", Sans11, ParentColour, WindowTextColour, 1},
    ControlLayout{"showStripBox", ControlKind::CheckBox, "settingsPanel", 184, 152, 121, 17, "Show AB - MS ", Sans13, ParentColour, WindowTextColour, 3},

    ControlLayout{"okButton", ControlKind::Button, "", 217, 288, 64, 25, "OK", {}, ButtonFaceColour, WindowTextColour, 2},
    ControlLayout{"exitProgramButton", ControlKind::Button, "", 48, 288, 81, 25, "Exit program", {}, ButtonFaceColour, WindowTextColour, 3},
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

// Where a control lies in its window: the offset of the controls it sits in,
// and the background it shows through (its own colour, or the nearest
// parent's that has one, or the window's).
struct ControlOrigin {
  int parentX = 0;
  int parentY = 0;
  ColourNumber parentColour = 0;
};

template <size_t N>
constexpr ControlOrigin OriginOf(const std::array<ControlLayout, N>& table, const FormLayout& form,
                                 const ControlLayout& layout) {
  ControlOrigin origin{0, 0, form.Colour};
  bool colourFound = false;
  for (std::string_view parent = layout.Parent; !parent.empty();) {
    const ControlLayout& p = LayoutOf(table, parent);
    origin.parentX += p.Left;
    origin.parentY += p.Top;
    if (!colourFound && p.Colour != ParentColour) {
      origin.parentColour = p.Colour;
      colourFound = true;
    }
    parent = p.Parent;
  }
  return origin;
}
