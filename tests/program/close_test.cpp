// Closing the meter: every close request stops the input in order, stores
// the position and ends with status 0; "Exit program" stores nothing.
#include "tests/program/meter_test.h"

#include <csignal>
#include <cstdio>
#include <fstream>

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
  struct Case {
    const char* how;
    int signal;  // 0: the window manager's close
    bool dialogOpen;  // with "-2" half typed into its calibration field
  };
  for (const Case& c : {Case{"wmctrl -c", 0, false}, Case{"SIGTERM", SIGTERM, false},
                        Case{"SIGINT", SIGINT, false}, Case{"SIGHUP", SIGHUP, false},
                        Case{"SIGTERM with the dialog open", SIGTERM, true},
                        Case{"wmctrl -c with the dialog open", 0, true}}) {
    SCOPED_TRACE(c.how);
    auto meter = Start();
    MoveBy(*meter, -30, 40);
    ASSERT_TRUE(WaitUntil([&] { return meter->Geometry().x != 200; }));
    const WindowGeometry at = meter->Geometry();
    if (c.dialogOpen) {
      ASSERT_FALSE(OpenDialog(*meter).empty());
      Type("-2");
    }
    if (c.signal == 0) {
      Shell("wmctrl -i -c " + meter->Window());
    } else {
      kill(meter->Pid(), c.signal);
    }
    EXPECT_EQ(meter->WaitForExit(), 0);
    const std::string file = ReadFile(SettingsFile(config_.Path()));
    EXPECT_NE(file.find("\"left\"=dword:" + Dword(at.x) + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"top\"=dword:" + Dword(at.y) + "\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("\"cal\""), std::string::npos) << "the dialog's choices are not stored\n" << file;
    EXPECT_FALSE(DialogShown());
    std::filesystem::remove(SettingsFile(config_.Path()));
  }
}

TEST_F(Closing, ExitProgramEndsAtOnceAndStoresNothing) {
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n\"cal\"=\"-18\"\n");
  const std::string stored = ReadFile(SettingsFile(config_.Path()));
  auto meter = Start();
  MoveBy(*meter, 40, 30);
  ASSERT_TRUE(WaitUntil([&] { return meter->Geometry().x != 100; }));
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  Type("-20");
  ClickInDialog(dialog, DialogShowStripBox);
  ClickInDialog(dialog, DialogExitProgramButton);
  EXPECT_EQ(meter->WaitForExit(), 0);
  EXPECT_EQ(ReadFile(SettingsFile(config_.Path())), stored);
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
