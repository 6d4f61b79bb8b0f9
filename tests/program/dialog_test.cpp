// The settings dialog: the calibration field acts on the meter as it is
// typed, the close box takes it back, OK applies and stores the choices.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/program/meter_test.h"

namespace {

class Dialog : public MeterTest {
 protected:
  void SetUp() override {
    // Clear of the dialog, which opens in the middle of the screen.
    WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n");
  }

  // The meter on a steady tone whose readings at the calibrations -12 and
  // -20 lie well apart, its dialog opened and "-20" typed: typing replaces
  // the field's text, which is selected when the dialog opens, and the
  // needle follows.
  void TypeMinus20OnATone() {
    const auto tone = WriteTone(work_.Path() / "tone.wav", 997, 8231, 8231, 30);
    at12_ = AnalyserReadings(tone, "-12");
    at20_ = AnalyserReadings(tone, "-20");
    ASSERT_GT(at20_.leftMin, at12_.leftMax + 10);
    player_ = std::make_unique<Player>(tone);
    meter_ = Start();
    ASSERT_TRUE(LeftNeedleSettlesIn(*meter_, at12_.leftMin, at12_.leftMax)) << LeftNeedle(*meter_);
    dialog_ = OpenDialog(*meter_);
    ASSERT_FALSE(dialog_.empty());
    Type("-20");
    ASSERT_TRUE(LeftNeedleSettlesIn(*meter_, at20_.leftMin, at20_.leftMax)) << LeftNeedle(*meter_);
  }

  // The headroom label comes to show the headroom of -20.
  bool HeadroomOfMinus20Shows() {
    return WaitUntil([&] {
      if (TestingWindowsProgram()) return Probe("texts", DialogCaption).output.find("Static|12 dB|\n") != std::string::npos;
      const auto d = GeometryOf(dialog_);
      return d && ScreenShowsText(d->x + DialogHeadroomLabel.x, d->y + DialogHeadroomLabel.y, "12 dB",
                                  "MS Sans Serif", 10, true, BlackColour, RGBColor(240, 240, 240));
    });
  }

  ReadingRange at12_;
  ReadingRange at20_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<MeterSession> meter_;
  std::string dialog_;
};

}  // namespace

TEST_F(Dialog, TypedCalibrationMovesTheNeedlesBeforeOKAndTheCloseBoxTakesItBack) {
  TypeMinus20OnATone();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(HeadroomOfMinus20Shows());

  Shell("wmctrl -i -c " + dialog_);
  ASSERT_TRUE(WaitUntil([&] { return !DialogShown(); }));
  EXPECT_TRUE(LeftNeedleSettlesIn(*meter_, at12_.leftMin, at12_.leftMax)) << LeftNeedle(*meter_);
  EXPECT_EQ(StoredSettings(config_.Path()).find("\"cal\""), std::string::npos)
      << "only OK stores";
}

// On a desktop without a compositor, a window dragged across the meter
// makes it paint again; what the user is typing in the open dialog stays,
// and so do the needles that follow it.
TEST_F(Dialog, TheMetersRepaintWhileTheDialogIsOpenKeepsTheTypedCalibration) {
  TypeMinus20OnATone();
  if (HasFatalFailure()) return;

  // The dialog over the meter's face, then back where it was: the meter is
  // uncovered and paints again. (Wine repairs the uncovered place from its
  // own copy of the window; Windows without a compositor has the window
  // paint it, which the probe asks for.)
  const auto d = GeometryOf(dialog_);
  ASSERT_TRUE(d);
  const WindowGeometry m = meter_->Geometry();
  Shell("xdotool windowmove --sync " + dialog_ + " " + std::to_string(m.x) + " " + std::to_string(m.y));
  std::this_thread::sleep_for(300ms);
  Shell("xdotool windowmove --sync " + dialog_ + " " + std::to_string(d->x) + " " + std::to_string(d->y));
  if (TestingWindowsProgram()) {
    ASSERT_EQ(Probe("repaint", MeterCaption).status, 0);
  }
  // Time for the repaint and a good many buffers after it.
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(LeftNeedleSettlesIn(*meter_, at20_.leftMin, at20_.leftMax)) << LeftNeedle(*meter_);
  EXPECT_TRUE(HeadroomOfMinus20Shows());
  if (TestingWindowsProgram()) {
    EXPECT_NE(Probe("texts", DialogCaption).output.find("Edit|-20|\n"), std::string::npos) << "the field's text";
  }

  ClickInDialog(dialog_, DialogOkButton);
  ASSERT_TRUE(WaitUntil([&] { return !DialogShown(); }));
  const std::string file = StoredSettingsOnceTheyHold(config_.Path(), "\"cal\"=\"-20\"");
  EXPECT_TRUE(HasValue(file, "\"cal\"=\"-20\"")) << file;
}

TEST_F(Dialog, LettersTurnTheFieldRedAndOKAppliesAndStoresEveryChoice) {
  auto meter = Start();
  ASSERT_TRUE(WaitUntil([&] {
    return NetWmState(meter->Window()).find("_NET_WM_STATE_ABOVE") == std::string::npos;
  })) << "not on top before the OK";
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  const auto d = GeometryOf(dialog);
  ASSERT_TRUE(d);
  auto field = [&] { return screen_.Pixel(d->x + DialogCalibrationFieldInside.x, d->y + DialogCalibrationFieldInside.y); };
  EXPECT_EQ(field(), WhiteColour);
  Type("abc");
  EXPECT_TRUE(WaitUntil([&] { return field() == RedColour; }));
  Shell("xdotool key BackSpace BackSpace BackSpace");
  Type("-20");
  EXPECT_TRUE(WaitUntil([&] { return field() == WhiteColour; })) << "a number again";

  ClickInDialog(dialog, DialogAlwaysOnTopBox);     // on top: ticked
  ClickInDialog(dialog, DialogShowStripBox);     // strip: unticked
  ClickInDialog(dialog, DialogMinus3dBLawButton);  // the -3 dB law
  ClickInDialog(dialog, DialogOkButton);
  ASSERT_TRUE(WaitUntil([&] { return !DialogShown(); }));

  EXPECT_TRUE(WaitUntil([&] { return meter->Geometry().height == 164; }));
  EXPECT_TRUE(WaitUntil([&] {
    return NetWmState(meter->Window()).find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }));
  const std::string file = StoredSettingsOnceTheyHold(config_.Path(), "\"cal\"=\"-20\"");
  EXPECT_TRUE(HasValue(file, "\"cal\"=\"-20\"")) << file;
  EXPECT_TRUE(HasValue(file, "\"amber\"=dword:00000001")) << file;
  EXPECT_TRUE(HasValue(file, "\"ontop\"=dword:00000001")) << file;
  EXPECT_TRUE(HasValue(file, "\"Msix\"=dword:00000000")) << file;
  EXPECT_TRUE(HasValue(file, "\"ShowMS\"=dword:00000000")) << file;
}

TEST_F(Dialog, TheHeadroomLabelIsSetOnlyWhenItsTextChanges) {
  // The Linux label compares its caption itself; the Windows label is a
  // system control, whose text the probe can change behind the meter's back.
  if (!TestingWindowsProgram()) GTEST_SKIP() << "the probe reaches only the Windows program's controls";
  auto meter = Start();
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  const auto d = GeometryOf(dialog);
  ASSERT_TRUE(d);
  auto headroomShows = [&](const std::string& text) {
    return Probe("texts", DialogCaption).output.find("Static|" + text + "|\n") != std::string::npos;
  };
  auto field = [&] { return screen_.Pixel(d->x + DialogCalibrationFieldInside.x, d->y + DialogCalibrationFieldInside.y); };
  ASSERT_TRUE(WaitUntil([&] { return headroomShows("4 dB"); })) << "the headroom for -12";

  // A mark in the label: a meter that sets the label at every buffer puts
  // "4 dB" back at the next one.
  ASSERT_EQ(Probe("set-text", DialogCaption, {"4 dB", "mark"}).status, 0);
  // Each colour change of the field takes a buffer after the mark; the
  // second gives "-12" again, whose headroom is still "4 dB".
  Shell("xdotool key End");
  Type("x");
  ASSERT_TRUE(WaitUntil([&] { return field() == RedColour; }));
  Shell("xdotool key BackSpace");
  ASSERT_TRUE(WaitUntil([&] { return field() == WhiteColour; }));
  EXPECT_TRUE(headroomShows("mark")) << Probe("texts", DialogCaption).output;

  // A new headroom is set.
  Shell("xdotool key BackSpace BackSpace BackSpace");
  Type("-20");
  EXPECT_TRUE(WaitUntil([&] { return headroomShows("12 dB"); })) << Probe("texts", DialogCaption).output;
}

// On Windows the dialog is drawn in the user's scheme (a high-contrast one,
// say), not in fixed colours. (Wine's processes read the scheme when they
// start, so the scheme is changed before the meter starts.)
TEST_F(Dialog, TheWindowsDialogIsDrawnInTheSchemesColours) {
  if (!TestingWindowsProgram()) GTEST_SKIP() << "the Linux dialog has no system scheme to follow";
  const std::string buttonFace = "15";  // COLOR_BTNFACE
  const std::string window = "5";       // COLOR_WINDOW
  // Sets a system colour to "R G B" (or only reads it, with no colour);
  // returns what it was.
  auto systemColour = [&](const std::string& index, const std::string& rgb = "") {
    std::vector<std::string> words{index};
    for (size_t at = 0; at < rgb.size();) {
      const size_t space = rgb.find(' ', at);
      words.push_back(rgb.substr(at, space - at));
      at = space == std::string::npos ? rgb.size() : space + 1;
    }
    const CommandResult r = Probe("sys-colour", "-", words);
    EXPECT_EQ(r.status, 0) << "sys-colour " << index << " " << rgb;
    return r.output.substr(0, r.output.find('\n'));
  };
  const std::string faceWas = systemColour(buttonFace, "0 0 128");
  const std::string windowWas = systemColour(window, "0 0 0");
  // The scheme goes back to what it was however the test ends.
  struct SchemeAgain {
    std::function<void()> restore;
    ~SchemeAgain() { restore(); }
  } schemeAgain{[&] {
    systemColour(buttonFace, faceWas);
    systemColour(window, windowWas);
  }};
  ASSERT_FALSE(faceWas.empty());
  ASSERT_FALSE(windowWas.empty());

  auto meter = Start();
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  const auto d = GeometryOf(dialog);
  ASSERT_TRUE(d);
  auto background = [&] { return screen_.Pixel(d->x + DialogBackground.x, d->y + DialogBackground.y); };
  auto field = [&] { return screen_.Pixel(d->x + DialogCalibrationFieldInside.x, d->y + DialogCalibrationFieldInside.y); };
  EXPECT_TRUE(WaitUntil([&] { return background() == RGBColor(0, 0, 128); })) << "the dialog's own colour";
  EXPECT_TRUE(WaitUntil([&] { return field() == BlackColour; })) << "the edit field's colour";
}
