// The layouts of the meter window and the settings dialog: every control's
// place, size, font and text. Each platform builds the windows by walking
// these tables and making each control by its kind; the code reaches a
// control by its enumerator (DialogControl::calibrationField), which is
// also its row in its table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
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

// A control of the window whose controls Id names.
template <typename Id>
struct ControlLayout {
  Id Control;                 // its row in its table
  ControlKind Kind;
  std::optional<Id> Parent;   // a Panel or GroupBox before it; none: the window itself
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

enum class MeterControl { leftChannelLabel, msSwitch, rightChannelLabel };

inline constexpr std::array MeterWindowControls = [] {
  using enum MeterControl;
  using enum ControlKind;
  using L = ControlLayout<MeterControl>;
  return std::array{
      L{leftChannelLabel, Label, {}, 118, 172, 13, 20, "A", StripFont, BlackColour, WhiteColour},
      L{msSwitch, SpeedButton, {}, 208, 168, 48, 28, "", {}},
      L{rightChannelLabel, Label, {}, 336, 172, 13, 20, "B", StripFont, BlackColour, WhiteColour},
  };
}();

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

enum class DialogControl {
  aboutPanel,
  iconImage,
  versionLabel,
  creditLabel,
  contactLabel,
  settingsPanel,
  calibrationCaption,
  referenceCaption,
  calibrationField,
  dBCaption,
  exampleCaption,
  headroomCaption,
  headroomLabel,
  alwaysOnTopBox,
  msLawGroup,
  minus6dBLawButton,
  minus3dBLawButton,
  showStripBox,
  okButton,
  exitProgramButton,
};

// In tab order within each parent; labels and images take no focus.
inline constexpr std::array SettingsDialogControls = [] {
  using enum DialogControl;
  using enum ControlKind;
  using L = ControlLayout<DialogControl>;
  return std::array{
      L{aboutPanel, Panel, {}, 8, 8, 321, 81, "", {}, MenuColour, WindowTextColour, 0},
      L{iconImage, Image, aboutPanel, 16, 17, 57, 48, "", {}},
      L{versionLabel, Label, aboutPanel, 111, 13, 57, 19, "version", Arial16Bold},
      L{creditLabel, Label, aboutPanel, 109, 36, 97, 16, CreditText, Arial13},
      L{contactLabel, Label, aboutPanel, 108, 57, 173, 16, ContactText, Arial13},

      L{settingsPanel, Panel, {}, 8, 96, 321, 185, "", {}, ButtonFaceColour, WindowTextColour, 1},
      L{calibrationCaption, Label, settingsPanel, 12, 11, 67, 16, "Calibration:", Sans13},
      L{referenceCaption, Label, settingsPanel, 12, 30, 163, 16, "PPM '4' or 0 dB reference = ", Arial13},
      L{calibrationField, Edit, settingsPanel, 196, 26, 36, 24, " -12", Sans13, WindowColour, WindowTextColour, 0},
      L{dBCaption, Label, settingsPanel, 242, 30, 13, 13, "dB", {}},
      L{exampleCaption, Label, settingsPanel, 16, 56, 167, 13, "( eg.  SMPTE -20,  consumer -12 )  ", {}},
      L{headroomCaption, Label, settingsPanel, 192, 56, 78, 16, "Headroom = ", Sans13},
      L{headroomLabel, Label, settingsPanel, 275, 56, 5, 16, "", Sans13Bold},
      L{alwaysOnTopBox, CheckBox, settingsPanel, 12, 149, 125, 20, "Aways on top", Sans13, ParentColour, WindowTextColour, 1},
      L{msLawGroup, GroupBox, settingsPanel, 8, 88, 265, 49, "  M-S Mode  ", Sans13, ParentColour, WindowTextColour, 2},
      L{minus6dBLawButton, RadioButton, msLawGroup, 24, 24, 97, 17, "M = (A+B) - 6dB", Sans11, ParentColour, WindowTextColour, 0},
      L{minus3dBLawButton, RadioButton, msLawGroup, 144, 24, 97, 17, "M = (A+B) - 3dB", Sans11, ParentColour, WindowTextColour, 1},
      L{showStripBox, CheckBox, settingsPanel, 184, 152, 121, 17, "Show AB - MS ", Sans13, ParentColour, WindowTextColour, 3},

      L{okButton, Button, {}, 217, 288, 64, 25, "OK", {}, ButtonFaceColour, WindowTextColour, 2},
      L{exitProgramButton, Button, {}, 48, 288, 81, 25, "Exit program", {}, ButtonFaceColour, WindowTextColour, 3},
  };
}();

// A control's row in its table.
template <typename Id>
constexpr size_t Index(Id control) {
  return static_cast<size_t>(control);
}

template <typename Id, size_t N>
constexpr const ControlLayout<Id>& LayoutOf(const std::array<ControlLayout<Id>, N>& table, Id control) {
  return table[Index(control)];
}

// Every control in the row its enumerator names, every parent a panel or a
// group box made before the controls in it: what the builders of both
// platforms rely on.
template <typename Id, size_t N>
constexpr bool WellFormed(const std::array<ControlLayout<Id>, N>& table) {
  for (size_t row = 0; row < N; ++row) {
    const ControlLayout<Id>& c = table[row];
    if (Index(c.Control) != row) return false;
    if (!c.Parent) continue;
    if (Index(*c.Parent) >= row) return false;
    const ControlKind parentKind = table[Index(*c.Parent)].Kind;
    if (parentKind != ControlKind::Panel && parentKind != ControlKind::GroupBox) return false;
  }
  return true;
}
static_assert(WellFormed(MeterWindowControls));
static_assert(WellFormed(SettingsDialogControls));

// Where a control lies in its window: the offset of the controls it sits in,
// and the background it shows through (its own colour, or the nearest
// parent's that has one, or the window's).
struct ControlOrigin {
  int parentX = 0;
  int parentY = 0;
  ColourNumber parentColour = 0;
};

template <typename Id, size_t N>
constexpr ControlOrigin OriginOf(const std::array<ControlLayout<Id>, N>& table, const FormLayout& form,
                                 const ControlLayout<Id>& layout) {
  ControlOrigin origin{0, 0, form.Colour};
  bool colourFound = false;
  for (std::optional<Id> parent = layout.Parent; parent;) {
    const ControlLayout<Id>& p = LayoutOf(table, *parent);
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
