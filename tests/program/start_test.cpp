// Starting the meter: where and how it opens, with and without stored
// settings, a close request from its first instant, and moving it about.
#include "tests/program/meter_test.h"

#include <csignal>
#include <cstring>

namespace {

class Startup : public MeterTest {};

}  // namespace

TEST_F(Startup, FirstStartOpensAtTheFallbackPlaceNotOnTopWithItsStripAndCalibration) {
  auto meter = Start();
  EXPECT_EQ(meter->Geometry(), (WindowGeometry{200, 200, 462, 210}));

  // Created on top, the window leaves that state at its first paint.
  EXPECT_TRUE(WaitUntil([&] {
    return NetWmState(meter->Window()).find("_NET_WM_STATE_ABOVE") == std::string::npos;
  })) << NetWmState(meter->Window());
  const std::string state = NetWmState(meter->Window());
  EXPECT_EQ(state.find("SKIP_TASKBAR"), std::string::npos) << "the taskbar entry must stay";

  const std::string props = Shell("xprop -id " + meter->Window()).output;
  if (TestingWindowsProgram()) {
    // The caption; Wine marks a layered window's opacity only below full.
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \" PPM\""), std::string::npos) << props;
  } else {
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"PPM\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_OPACITY(CARDINAL) = 4294967295"), std::string::npos);
  }
  EXPECT_NE(props.find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos)
      << "no frame around the meter";
  EXPECT_NE(Shell("xwininfo -id " + meter->Window()).output.find("Override Redirect State: no"),
            std::string::npos)
      << "the window manager manages the meter";

  // An OK with nothing changed stores what the dialog was filled with: the
  // values a first start begins with.
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  ClickInDialog(dialog, DialogOkButton);
  ASSERT_TRUE(WaitUntil([&] { return !DialogShown(); }));
  const std::string file = StoredSettingsOnceTheyHold(config_.Path(), "\"cal\"=\"-12\"");
  EXPECT_TRUE(HasValue(file, "\"cal\"=\"-12\"")) << file;
  EXPECT_TRUE(HasValue(file, "\"amber\"=dword:00000001")) << file;
  EXPECT_TRUE(HasValue(file, "\"ontop\"=dword:00000000")) << file;
  EXPECT_TRUE(HasValue(file, "\"Msix\"=dword:00000001")) << file;
  EXPECT_TRUE(HasValue(file, "\"ShowMS\"=dword:00000001")) << file;
}

TEST_F(Startup, StoredPlaceStripAndOnTopAreHonoured) {
  // 300 pixels left of the screen's edge, as stored.
  WriteSettings(config_.Path(),
                "\"left\"=dword:fffffed4\n\"top\"=dword:0000007b\n\"ShowMS\"=dword:00000000\n"
                "\"OnTop\"=dword:00000001\n");
  auto meter = Start();
  EXPECT_TRUE(WaitUntil([&] { return meter->Geometry() == WindowGeometry{-300, 123, 462, 164}; }))
      << meter->Geometry().x << "," << meter->Geometry().y;
  EXPECT_TRUE(WaitUntil([&] {
    return NetWmState(meter->Window()).find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }));
  std::this_thread::sleep_for(300ms);  // the first paint has come and gone
  EXPECT_NE(NetWmState(meter->Window()).find("_NET_WM_STATE_ABOVE"), std::string::npos);

  // Not moved: the close stores the place as it was loaded.
  if (TestingWindowsProgram()) {
    Shell("wmctrl -i -c " + meter->Window());
  } else {
    kill(meter->Pid(), SIGTERM);
  }
  EXPECT_EQ(meter->WaitForExit(), 0);
  const std::string file = StoredSettings(config_.Path());
  EXPECT_NE(file.find("\"left\"=dword:fffffed4\n"), std::string::npos) << file;
}

TEST_F(Startup, DragMovesByTheCursorsMovementAndDoubleClickTogglesTheStrip) {
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n");
  auto meter = Start();
  const std::string stored = StoredSettings(config_.Path());

  // A left press on the face, a pause as a hand makes, a movement of (+50, +20).
  const int x = meter->ClientX(OnTheFace.x);
  const int y = meter->ClientY(OnTheFace.y);
  Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
      " mousedown 1 sleep 0.2 mousemove " + std::to_string(x + 30) + " " +
      std::to_string(y + 5) + " mousemove " + std::to_string(x + 50) + " " +
      std::to_string(y + 20) + " mouseup 1");
  EXPECT_TRUE(WaitUntil([&] { return meter->Geometry() == WindowGeometry{150, 120, 462, 210}; }))
      << meter->Geometry().x << "," << meter->Geometry().y;

  // Opening and closing the dialog leaves the dragged window where it is.
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  Shell("wmctrl -i -c " + dialog);
  ASSERT_TRUE(WaitUntil([&] { return !DialogShown(); }));
  EXPECT_EQ(meter->Geometry(), (WindowGeometry{150, 120, 462, 210}));

  for (int height : {164, 210}) {
    Shell("xdotool mousemove " + std::to_string(meter->ClientX(OnTheFace.x)) + " " +
        std::to_string(meter->ClientY(OnTheFace.y)) + " click --repeat 2 --delay 80 1");
    EXPECT_TRUE(WaitUntil([&] { return meter->Geometry().height == height; }))
        << "height " << meter->Geometry().height << ", expected " << height;
  }
  EXPECT_EQ(meter->Geometry(), (WindowGeometry{150, 120, 462, 210}));
  EXPECT_EQ(StoredSettings(config_.Path()), stored) << "a double click stores nothing";
}

// A close request sent as the process starts, before the meter has a
// window, an input or even its signal handlers (the launcher leaves the
// signals blocked, so that the request waits in the process however early
// it comes): the meter ends as a close would end it then, with status 0,
// never by the signal's default action (143, 130, 129) and never left
// running.
TEST_F(Startup, ACloseRequestSentAsTheProcessStartsEndsItWithStatus0) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "signals are the Linux program's way to close";
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    MeterSession meter(config_.Path(), {}, 1, {.errorOutput = {}, .closeSignalsBlocked = true});
    kill(meter.Pid(), signo);
    EXPECT_EQ(meter.WaitForExit(10000ms), 0);
    EXPECT_TRUE(FindWindows(MeterWindowRegex()).empty());
  }
}
