// Closing the meter: every close request stops the input in order, stores
// the position and ends with status 0; "Exit program" stores nothing.
#include "tests/program/meter_test.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

class Closing : public MeterTest {};

std::string Dword(int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(v));
  return text;
}

void MoveBy(MeterSession& meter, int dx, int dy) {
  const int x = meter.ClientX(OnTheFace.x);
  const int y = meter.ClientY(OnTheFace.y);
  Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
      " mousedown 1 sleep 0.2 mousemove " + std::to_string(x + dx) + " " +
      std::to_string(y + dy) + " mouseup 1");
}

}  // namespace

TEST_F(Closing, EveryCloseRequestStoresThePositionAndEndsWithStatus0) {
  const auto tone = WriteTone(work_.Path() / "tone.wav", 997, 8231, 4115, 30);
  Player player(tone);
  enum class Route { WindowManager, AltF4, SessionEnd, Signal };
  struct Case {
    const char* how;
    Route route;
    int signal;
    bool dialogOpen;  // with "-2" half typed into its calibration field
  };
  std::vector<Case> cases{{"wmctrl -c", Route::WindowManager, 0, false}, {"Alt+F4", Route::AltF4, 0, false}};
  if (TestingWindowsProgram()) {
    // A window disabled by its modal dialog takes no close from the window
    // manager under Wine (nor from the taskbar on Windows); the session's
    // question reaches it all the same.
    cases.push_back({"the session ending", Route::SessionEnd, 0, false});
    cases.push_back({"the session ending with the dialog open", Route::SessionEnd, 0, true});
  } else {
    cases.push_back({"wmctrl -c with the dialog open", Route::WindowManager, 0, true});
    for (const Case& c : {Case{"SIGTERM", Route::Signal, SIGTERM, false}, Case{"SIGINT", Route::Signal, SIGINT, false},
                          Case{"SIGHUP", Route::Signal, SIGHUP, false},
                          Case{"SIGTERM with the dialog open", Route::Signal, SIGTERM, true}})
      cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto meter = Start();
    MoveBy(*meter, -30, 40);
    ASSERT_TRUE(WaitUntil([&] { return meter->Geometry().x != 200; }));
    const WindowGeometry at = meter->Geometry();
    if (c.dialogOpen) {
      ASSERT_FALSE(OpenDialog(*meter).empty());
      Type("-2");
    }
    switch (c.route) {
      case Route::WindowManager:
        Shell("wmctrl -i -c " + meter->Window());
        break;
      case Route::AltF4:
        Shell("xdotool windowactivate --sync " + meter->Window() + " key alt+F4");
        break;
      case Route::SessionEnd:
        // The first answer is no; the meter then drains and closes itself.
        EXPECT_EQ(Probe("end-session", MeterCaption).output, "no\n");
        break;
      case Route::Signal:
        kill(meter->Pid(), c.signal);
        break;
    }
    EXPECT_EQ(meter->WaitForExit(), 0);
    const std::string file = StoredSettings(config_.Path());
    EXPECT_NE(file.find("\"left\"=dword:" + Dword(at.x) + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"top\"=dword:" + Dword(at.y) + "\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("\"cal\""), std::string::npos) << "the dialog's choices are not stored\n" << file;
    EXPECT_FALSE(DialogShown());
    ForgetSettings(config_.Path());
  }
}

TEST_F(Closing, ExitProgramEndsAtOnceAndStoresNothing) {
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n\"cal\"=\"-18\"\n");
  const std::string stored = StoredSettings(config_.Path());
  auto meter = Start();
  MoveBy(*meter, 40, 30);
  ASSERT_TRUE(WaitUntil([&] { return meter->Geometry().x != 100; }));
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  Type("-20");
  ClickInDialog(dialog, DialogShowStripBox);
  ClickInDialog(dialog, DialogExitProgramButton);
  EXPECT_EQ(meter->WaitForExit(), 0);
  EXPECT_EQ(StoredSettings(config_.Path()), stored);
}

TEST_F(Closing, AFailedWriteIsShownAndTheCloseStillCompletes) {
  // A file where the settings folder should be: nothing can be stored.
  std::ofstream(config_.Path() / "Orvane") << "not a folder\n";
  auto meter = Start();
  kill(meter->Pid(), SIGTERM);
  std::string box;
  ASSERT_TRUE(WaitUntil([&] {
    const auto ids = FindWindows(DialogName);
    if (ids.size() != 1) return false;
    box = ids[0];
    return true;
  })) << "the message box";
  EXPECT_TRUE(meter->Running()) << "the close waits for the box";
  Shell("xdotool key Return");
  EXPECT_EQ(meter->WaitForExit(), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(config_.Path() / "Orvane"));
}
