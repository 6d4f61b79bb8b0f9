// The strip below the dials: the channel labels and the A/B - M/S switch.
#include "tests/program/meter_test.h"

namespace {

class Strip : public MeterTest {};

}  // namespace

// Each phase checks the labels, the lamp and the needles together, so a click that changed only
// the drawing or only the signal the dials show fails here; the second click must bring back the
// A/B state first seen.
TEST_F(Strip, SwitchFlipsLabelsLampAndTheSignalTheDialsShow) {
  // A tone on A only: in A/B mode the right dial rests, in M/S mode both
  // dials show half of it.
  const auto tone = WriteTone(work_.Path() / "a-only.wav", 997, 8231, 0, 30);
  const ReadingRange ab = AnalyserReadings(tone, "-12");
  // The third argument makes these the expected readings for the M/S phase below, where both dials
  // read the A-only tone.
  const ReadingRange ms = AnalyserReadings(tone, "-12", true);
  Player player(tone);
  auto meter = Start();

  // On the Windows program the labels are read as control texts, which must be exactly the left
  // label, the switch with no text, then the right label, in that order; otherwise the text is
  // matched on the screen at client points (118, 172) and (336, 172).
  auto labelsRead = [&](const char* left, const char* right) {
    if (TestingWindowsProgram()) {
      const std::string texts = Probe("texts", MeterCaption).output;
      return texts == std::string("Static|") + left + "|\nQuorvelSwitch||\nStatic|" + right + "|\n";
    }
    return ScreenShowsText(meter->ClientX(118), meter->ClientY(172), left, "MS Sans Serif", 12,
                           true, WhiteColour, BlackColour) &&
           ScreenShowsText(meter->ClientX(336), meter->ClientY(172), right, "MS Sans Serif", 12,
                           true, WhiteColour, BlackColour);
  };
  // The lamp is one screen pixel, compared exactly: RGB(53, 0, 0) in A/B mode and RGB(255, 0, 0)
  // in M/S mode.
  auto lamp = [&] {
    return screen_.Pixel(meter->ClientX(LampOfMsSwitch.x), meter->ClientY(LampOfMsSwitch.y));
  };

  EXPECT_TRUE(labelsRead("A", "B"));
  EXPECT_EQ(lamp(), RGBColor(53, 0, 0));
  EXPECT_TRUE(LeftNeedleSettlesIn(*meter, ab.leftMin, ab.leftMax)) << LeftNeedle(*meter);
  // B's amplitude is 0, so in A/B mode the right needle must settle at exactly 1.
  EXPECT_TRUE(RightNeedleSettlesIn(*meter, 1, 1)) << RightNeedle(*meter);

  Click(*meter, OnMsSwitch, 1);
  EXPECT_TRUE(WaitUntil([&] { return labelsRead("M", "S"); }));
  EXPECT_EQ(lamp(), RGBColor(255, 0, 0));
  EXPECT_TRUE(LeftNeedleSettlesIn(*meter, ms.leftMin, ms.leftMax)) << LeftNeedle(*meter);
  EXPECT_TRUE(RightNeedleSettlesIn(*meter, ms.rightMin, ms.rightMax)) << RightNeedle(*meter);

  Click(*meter, OnMsSwitch, 1);
  EXPECT_TRUE(WaitUntil([&] { return labelsRead("A", "B"); }));
  EXPECT_EQ(lamp(), RGBColor(53, 0, 0));
  EXPECT_TRUE(RightNeedleSettlesIn(*meter, 1, 1)) << RightNeedle(*meter);
}

TEST_F(Strip, TheSwitchTakesNoKeyboardFocusSoOnlyAClickFlipsIt) {
  auto meter = Start();
  auto labelsRead = [&](const char* left, const char* right) {
    if (TestingWindowsProgram()) {
      const std::string texts = Probe("texts", MeterCaption).output;
      return texts == std::string("Static|") + left + "|\nQuorvelSwitch||\nStatic|" + right + "|\n";
    }
    return ScreenShowsText(meter->ClientX(118), meter->ClientY(172), left, "MS Sans Serif", 12,
                           true, WhiteColour, BlackColour) &&
           ScreenShowsText(meter->ClientX(336), meter->ClientY(172), right, "MS Sans Serif", 12,
                           true, WhiteColour, BlackColour);
  };
  auto doubleClickTheFace = [&] {
    Shell("xdotool mousemove " + std::to_string(meter->ClientX(OnTheFace.x)) + " " +
          std::to_string(meter->ClientY(OnTheFace.y)) + " click --repeat 2 --delay 80 1");
  };
  // The switch is flipped by a click first, so any keyboard focus a click could give it is already
  // there when the keys are sent.
  Click(*meter, OnMsSwitch, 1);
  ASSERT_TRUE(WaitUntil([&] { return labelsRead("M", "S"); })) << "a click flips it";
  // Space and Return where the keyboard focus is, after the click; then the
  // strip hidden and shown by double clicks, which come after the keys, so
  // that the keys have been handled once the strip is back.
  Shell("xdotool key space key Return");
  // 164 is the height with the strip hidden and 210 with it shown; ending at 210 puts the labels
  // back where labelsRead looks for them.
  for (int height : {164, 210}) {
    doubleClickTheFace();
    ASSERT_TRUE(WaitUntil([&] { return meter->Geometry().height == height; }));
  }
  // Still M/S: had either key flipped the switch, the labels would read A and B here.
  EXPECT_TRUE(WaitUntil([&] { return labelsRead("M", "S"); })) << "no key flips it";
}

TEST_F(Strip, PressesOnTheLabelsAndTheSwitchNeitherOpenTheDialogNorDrag) {
  auto meter = Start();
  const WindowGeometry before = meter->Geometry();
  for (Point p : {OnLeftChannelLabel, OnMsSwitch, OnRightChannelLabel}) {
    // Button 3 is a right press; the 400 ms pause gives a dialog time to appear before its absence
    // is checked.
    Click(*meter, p, 3);
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(DialogShown()) << "right press at " << p.x << "," << p.y;

    const int x = meter->ClientX(p.x);
    const int y = meter->ClientY(p.y);
    // A left press held 0.2 s, then moved by (+40, +30); the window must keep the geometry it had
    // before any press.
    Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
        " mousedown 1 sleep 0.2 mousemove " + std::to_string(x + 40) + " " +
        std::to_string(y + 30) + " mouseup 1");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(meter->Geometry(), before) << "left drag from " << p.x << "," << p.y;
  }
}
