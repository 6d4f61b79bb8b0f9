// The fixture of the end-to-end tests: a settings folder of its own, the
// screen, and the user's actions on the meter and its dialog. Positions are
// those of the meter's and the dialog's layouts, in client coordinates at
// 96 dpi: multiplied by the screen scale the test expects (scale_, 1 unless
// a test sets it) where the screen is read or clicked.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "face/dial_geometry.h"
#include "tests/program/meter_session.h"

// Client points a user aims at.
inline constexpr Point OnTheFace{60, 60};
inline constexpr Point OnLeftChannelLabel{124, 182};
inline constexpr Point OnMsSwitch{232, 182};
inline constexpr Point OnRightChannelLabel{342, 182};
inline constexpr Point LampOfMsSwitch{232, 181};
// In the dialog's client area.
inline constexpr Point DialogOkButton{249, 300};       // "OK"
inline constexpr Point DialogExitProgramButton{88, 300};        // "Exit program"
inline constexpr Point DialogAlwaysOnTopBox{82, 255};      // "Aways on top"
inline constexpr Point DialogShowStripBox{252, 256};     // "Show AB - MS "
inline constexpr Point DialogMinus3dBLawButton{208, 216};  // "M = (A+B) - 3dB"
inline constexpr Point DialogCalibrationFieldInside{234, 134};   // right of the text in the field
inline constexpr Point DialogHeadroomLabel{283, 152};       // the headroom value
inline constexpr Point DialogBackground{170, 300};         // between the buttons

inline constexpr const char* DialogName = "^ Peak Programme Meter$";
// The windows' captions, as the Windows program's probe finds them.
inline constexpr const char* DialogCaption = " Peak Programme Meter";
inline constexpr const char* MeterCaption = " PPM";

class MeterTest : public ::testing::Test {
 protected:
  // Every test starts with nothing stored.
  MeterTest() { ForgetSettings(config_.Path()); }
  static void SetUpTestSuite();

  // Starts the meter with this test's settings folder (and the "NAME=value"
  // settings added to its environment) and waits for its face.
  std::unique_ptr<MeterSession> Start(const std::vector<std::string>& extraEnv = {});
  // The meter's client area on the screen, in the screen's pixels.
  WindowGeometry ClientArea(const MeterSession& meter);

  void Click(const MeterSession& meter, Point client, int button);
  void ClickInDialog(const std::string& dialog, Point client);
  // A right press on the face; the dialog's window id once it is shown.
  std::string OpenDialog(const MeterSession& meter);
  bool DialogShown() { return !FindWindows(DialogName).empty(); }
  // Types text where the keyboard focus is.
  void Type(const std::string& text);

  std::vector<ColourNumber> ClientPixels(const MeterSession& meter);
  // The readings the two needles show on the screen now (-1: no needle).
  int LeftNeedle(const MeterSession& meter);
  int RightNeedle(const MeterSession& meter);
  // Waits until the needle's reading lies in [low - 1, high + 1] (for the
  // Windows program, drawn by GDI: [low - 2, high + 2]).
  bool LeftNeedleSettlesIn(const MeterSession& meter, int low, int high);
  bool RightNeedleSettlesIn(const MeterSession& meter, int low, int high);
  // Expects both needles to settle in their ranges of a steady tone, and to
  // stay there: looked at three times, 300 ms apart.
  void ExpectNeedlesStayIn(const MeterSession& meter, const ReadingRange& expected);

  // The pixels of text drawn in the font, white or black on a background,
  // and whether the screen shows exactly them at (x, y).
  bool ScreenShowsText(int x, int y, const std::string& text, const char* face, int pixels,
                       bool bold, ColourNumber colour, ColourNumber background);

  // The screen scale the program is expected to draw at.
  int scale_ = 1;
  TempDir config_;
  TempDir work_;
  ScreenReader screen_;
};
