// The whole meter meeting faults it cannot mend: the sound server going away
// under it, no sound server at start, one that does not answer, a source
// that does not exist, a settings folder it may not write.
// Each fault ends in a message box whose text is read back from the screen:
// the box is compared, pixel for pixel, with the box this process shows for
// the expected text.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/fltk/message_box.h"
#include "tests/program/meter_test.h"
#include "tests/program/sound_servers.h"

// Last: Xlib's macros.
#include <FL/x.H>

namespace {

constexpr const char* ErrorBoxName = "^ Peak Programme Meter Error$";

// Whether the process has a handler of its own for the signal.
bool CatchesSignal(pid_t pid, int signo) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signo - 1)) & 1;
  }
  return false;
}

const std::string OpenErrorText = "WaveInOpen Error. Soundcard input channel may be in use by another program.";

bool MachineHasASoundCard() {
  std::ifstream cards("/proc/asound/cards");
  std::string line;
  return std::getline(cards, line) && line.find("no soundcards") == std::string::npos;
}

// The names in a folder, sorted.
std::vector<std::string> FolderContents(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct BoxImage {
  WindowGeometry at;
  std::vector<ColourNumber> pixels;
};

// A box with no icon is drawn in greys only: its face, frame, button and
// (smoothed) black text.
bool OnlyGreys(const BoxImage& box) {
  return std::all_of(box.pixels.begin(), box.pixels.end(), [](ColourNumber c) {
    return RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c);
  });
}

class Faults : public MeterTest {
 protected:
  // The one visible window named by nameRegex other than `except`, once it
  // has shown up and its drawing has settled.
  std::optional<BoxImage> WaitForBox(const std::string& nameRegex, const std::string& except = "") {
    std::string box;
    if (!WaitUntil([&] {
          for (const std::string& id : FindWindows(nameRegex)) {
            if (id != except) box = id;
          }
          return !box.empty();
        }, 15000ms)) {
      return std::nullopt;
    }
    return SettledImage(box);
  }

  // The image of the window, once two grabs 100 ms apart agree.
  std::optional<BoxImage> SettledImage(const std::string& window) {
    std::optional<BoxImage> last;
    for (int i = 0; i < 50; ++i) {
      const auto g = GeometryOf(window);
      if (g && g->width > 0) {
        BoxImage now{*g, screen_.Grab(g->x, g->y, g->width, g->height)};
        if (last && last->at == now.at && last->pixels == now.pixels) return now;
        last = std::move(now);
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // Whether the box shows the text: the same box shown by this process, with
  // the same caption and text, has the same size and the same pixels. Call
  // with no other window of the meter left on the screen.
  bool BoxShows(const BoxImage& box, const std::string& caption, const std::string& text) {
    Grab grab{this, std::nullopt};
    Fl::add_timeout(0.2, GrabReferenceBox, &grab);
    FltkFontTable fonts;
    MessageBoxes(fonts, 1).Show(caption, text);
    if (!grab.image) {
      ADD_FAILURE() << "the reference box was not shown";
      return false;
    }
    return grab.image->at.width == box.at.width && grab.image->at.height == box.at.height &&
           grab.image->pixels == box.pixels;
  }

  struct Grab {
    Faults* self;
    std::optional<BoxImage> image;
    int turns = 0;
  };

  // Inside the reference box's loop: grabs the box once it is on the screen,
  // then closes it.
  static void GrabReferenceBox(void* data) {
    auto* g = static_cast<Grab*>(data);
    Fl_Window* shown = Fl::first_window();
    if (shown && shown->shown()) {
      Fl::flush();
      XSync(fl_display, False);
      g->image = g->self->SettledImage(std::to_string(fl_xid(shown)));
    }
    if (shown && (g->image || ++g->turns > 50)) {
      shown->hide();
    } else {
      Fl::repeat_timeout(0.1, GrabReferenceBox, data);
    }
  }

  // Dismisses the focused box with its default button.
  void PressReturn() {
    Shell("xdotool key Return");
    Shell("xdotool keyup Return");
  }
};

// Root writes into any folder; the meter started from here runs without
// that power, as any user does. False when that cannot be arranged.
bool MeterRunsWithoutPowerToWriteAnywhere() {
  return geteuid() != 0 || prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0;
}

// Makes a folder read-only, and writable again at the end (or earlier, as a
// user who mends it), so that it can be removed.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  ~ReadOnlyFolder() { MakeWritable(); }
  void MakeWritable() { std::filesystem::permissions(folder_, std::filesystem::perms::owner_all); }

 private:
  std::filesystem::path folder_;
};

const std::string SettingsCaption = " Peak Programme Meter";
const std::string DialogSettingsNames = "The settings \"cal\", \"amber\", \"ontop\", \"Msix\" and \"ShowMS\"";

TEST_F(Faults, SoundServerStoppingUnderTheRunningMeterShowsTheErrorEndsWithStatus1AndStoresNothing) {
  const auto dir = work_.Path() / "sound";
  PrivateSoundServer server(dir);
  ASSERT_TRUE(server.Started());
  ScopedEnvironment env;
  UseSoundServerIn(env, dir);
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n\"cal\"=\"-18\"\n");
  const std::string stored = ReadFile(SettingsFile(config_.Path()));

  auto meter = Start();
  std::this_thread::sleep_for(500ms);  // the meter reads its buffers
  ASSERT_TRUE(meter->Running());
  server.Stop();

  const auto box = WaitForBox(ErrorBoxName);
  ASSERT_TRUE(box) << "no error box";
  EXPECT_TRUE(meter->Running()) << "the meter waits for the box";
  PressReturn();
  EXPECT_EQ(meter->WaitForExit(), 1);
  EXPECT_EQ(ReadFile(SettingsFile(config_.Path())), stored);
  EXPECT_EQ(FolderContents(config_.Path() / "Orvane"), std::vector<std::string>{"Quorvel.reg"});

  // A queue of a replacement buffer is what fails, at its prepare or its add.
  const std::string caption = " Peak Programme Meter Error";
  EXPECT_TRUE(BoxShows(*box, caption, "In Prepare error 2") ||
              BoxShows(*box, caption, "Add buffer error 2"));
}

TEST_F(Faults, NoSoundServerAtStartShowsTheOpenErrorBeforeAnyWindowAndEndsWithStatus1) {
  if (MachineHasASoundCard()) GTEST_SKIP() << "this machine has a sound card";
  ScopedEnvironment env;
  UseSoundServerIn(env, work_.Path() / "no-sound");
  // Nor a JACK server (whatever runs on the machine under JACK's default
  // name).
  const std::string noJackServer = "quorvel-test-no-jack-server";
  env.Set("JACK_DEFAULT_SERVER", noJackServer);
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n");
  const std::string stored = StoredSettings(config_.Path());
  const std::string text = OpenErrorText;
  const auto errors = work_.Path() / "errors.txt";

  MeterSession meter(config_.Path(), {}, 1, {errors});
  const auto box = WaitForBox(ErrorBoxName);
  ASSERT_TRUE(box) << "no error box";
  EXPECT_TRUE(FindWindows(MeterWindowRegex()).empty()) << "the meter window is not shown";
  // The Windows program's box is the system's: its text is read from it.
  if (TestingWindowsProgram()) {
    EXPECT_EQ(Probe("box", " Peak Programme Meter Error").output, text + "\n");
  }
  PressReturn();
  EXPECT_EQ(meter.WaitForExit(), 1);
  EXPECT_EQ(StoredSettings(config_.Path()), stored);
  EXPECT_FALSE(std::filesystem::exists(work_.Path() / "no-sound" / "run" / "pulse"))
      << "no sound server was started for the meter";
  if (!TestingWindowsProgram()) {
    EXPECT_TRUE(BoxShows(*box, " Peak Programme Meter Error", text));
    // Why, in one line on standard error: each way in the meter tried.
    EXPECT_EQ(ReadFile(errors),
              "quorvel: cannot open the sound input: no sound server answers the PulseAudio protocol at unix:" +
                  (work_.Path() / "no-sound" / "run" / "pulse" / "native").string() +
                  " (Connection refused); no JACK server is running (server \"" + noJackServer +
                  "\"); ALSA's \"default\" cannot be opened for recording (No such file or directory)\n");
  }
}

// A server that is there but cannot serve the meter: the open's error box,
// as with no server, and the reason on standard error; the meter never
// takes another way in (ALSA's "default" would reach the same server).
TEST_F(Faults, AnInputThatIsThereButCannotBeOpenedShowsTheOpenErrorAndSaysWhyOnStandardError) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the PulseAudio protocol is the Linux program's";
  const auto dir = work_.Path() / "sound";
  PrivateSoundServer server(dir);
  ASSERT_TRUE(server.Started());
  ScopedEnvironment env;
  UseSoundServerIn(env, dir);
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n");
  const std::string stored = StoredSettings(config_.Path());
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool frozen;
    std::string reason;
  };
  const Case cases[] = {
      {"a misspelt PULSE_SOURCE", {"PULSE_SOURCE=nullsink.monitr"}, false,
       "the sound server at " + server.Address() +
           " has no source named \"nullsink.monitr\" (PULSE_SOURCE names it; \"pactl list short sources\" lists "
           "the sources)"},
      // The server stopped (SIGSTOP): the meter used to wait for it for ever,
      // with no window, no box and no way to end it but SIGKILL.
      {"a server that does not answer", {}, true,
       "the sound server at " + server.Address() + " did not answer within 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.frozen) server.Freeze();
    const auto errors = work_.Path() / "errors.txt";
    MeterSession meter(config_.Path(), c.env, 1, {errors});
    const auto box = WaitForBox(ErrorBoxName);
    ASSERT_TRUE(box) << "no error box";
    EXPECT_TRUE(FindWindows(MeterWindowRegex()).empty()) << "the meter window is not shown";
    EXPECT_EQ(ReadFile(errors), "quorvel: cannot open the sound input: " + c.reason + "\n");
    PressReturn();
    EXPECT_EQ(meter.WaitForExit(), 1);
    EXPECT_EQ(StoredSettings(config_.Path()), stored);
    EXPECT_TRUE(BoxShows(*box, " Peak Programme Meter Error", OpenErrorText));
  }
}

// A close request while the meter waits for a server that does not answer
// (before its 2 s are up) ends it at once as a close would then: status 0,
// no box, nothing stored.
TEST_F(Faults, ACloseRequestWhileTheOpenWaitsForAServerThatDoesNotAnswerEndsTheMeterWithStatus0) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "signals are the Linux program's way to close";
  const auto dir = work_.Path() / "sound";
  PrivateSoundServer server(dir);
  ASSERT_TRUE(server.Started());
  ScopedEnvironment env;
  UseSoundServerIn(env, dir);
  server.Freeze();
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n");
  const std::string stored = StoredSettings(config_.Path());
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    const auto errors = work_.Path() / "errors.txt";
    MeterSession meter(config_.Path(), {}, 1, {errors});
    ASSERT_TRUE(WaitUntil([&] { return CatchesSignal(meter.Pid(), signo); })) << "no handler for the signal";
    std::this_thread::sleep_for(300ms);  // the open is waiting for the server by now
    kill(meter.Pid(), signo);
    EXPECT_EQ(meter.WaitForExit(), 0);
    EXPECT_TRUE(FindWindows(ErrorBoxName).empty());
    EXPECT_EQ(ReadFile(errors), "");
    EXPECT_EQ(StoredSettings(config_.Path()), stored);
  }
}

TEST_F(Faults, ReadOnlySettingsFolderIsReportedAtOKAndAtCloseAndTheFileStaysAsItWas) {
  if (!MeterRunsWithoutPowerToWriteAnywhere()) {
    GTEST_SKIP() << "cannot give up the power to write into read-only folders";
  }
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n\"cal\"=\"-18\"\n");
  const auto folder = config_.Path() / "Orvane";
  const auto file = SettingsFile(config_.Path());
  const std::string stored = ReadFile(file);
  ReadOnlyFolder readOnly(folder);

  auto meter = Start();
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  Type("-20");
  ClickInDialog(dialog, DialogOkButton);
  const auto atOK = WaitForBox(DialogName, dialog);
  ASSERT_TRUE(atOK) << "no report of the failed OK";
  PressReturn();
  EXPECT_TRUE(WaitUntil([&] { return FindWindows(DialogName).empty(); }));
  EXPECT_TRUE(meter->Running()) << "the meter goes on after the report";

  kill(meter->Pid(), SIGTERM);
  const auto atClose = WaitForBox(DialogName);
  ASSERT_TRUE(atClose) << "no report of the failed close";
  EXPECT_TRUE(meter->Running()) << "the close waits for the box";
  PressReturn();
  EXPECT_EQ(meter->WaitForExit(), 0) << "the close completes";

  EXPECT_EQ(ReadFile(file), stored);
  EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"Quorvel.reg"}) << "no file left behind";
  const std::string where = " could not be stored in " + file.string() + ": Permission denied.";
  EXPECT_TRUE(BoxShows(*atOK, SettingsCaption, DialogSettingsNames + where));
  EXPECT_TRUE(BoxShows(*atClose, SettingsCaption, "The settings \"left\" and \"top\"" + where));
}

TEST_F(Faults, AWaveErrorWhileTheSettingsFailureBoxIsUpShowsBothTextsAndEndsWithStatus1) {
  if (!MeterRunsWithoutPowerToWriteAnywhere()) {
    GTEST_SKIP() << "cannot give up the power to write into read-only folders";
  }
  const auto dir = work_.Path() / "sound";
  PrivateSoundServer server(dir);
  ASSERT_TRUE(server.Started());
  ScopedEnvironment env;
  UseSoundServerIn(env, dir);
  WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n");
  const auto file = SettingsFile(config_.Path());
  ReadOnlyFolder readOnly(config_.Path() / "Orvane");

  auto meter = Start();
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  ClickInDialog(dialog, DialogOkButton);
  const auto atOK = WaitForBox(DialogName, dialog);
  ASSERT_TRUE(atOK) << "no report of the failed OK";

  server.Stop();
  const auto waveError = WaitForBox(ErrorBoxName);
  ASSERT_TRUE(waveError) << "no wave error box while the first box is up";
  EXPECT_TRUE(OnlyGreys(*waveError)) << "the box has no icon";
  EXPECT_TRUE(meter->Running()) << "the meter waits for the box";
  PressReturn();
  EXPECT_EQ(meter->WaitForExit(), 1);

  const std::string where = " could not be stored in " + file.string() + ": Permission denied.";
  EXPECT_TRUE(BoxShows(*atOK, SettingsCaption, DialogSettingsNames + where));
  const std::string caption = " Peak Programme Meter Error";
  EXPECT_TRUE(BoxShows(*waveError, caption, "In Prepare error 2") ||
              BoxShows(*waveError, caption, "Add buffer error 2"));
}

TEST_F(Faults, ACloseWhileTheSettingsFailureBoxIsUpCompletesAndStoresThePosition) {
  if (!MeterRunsWithoutPowerToWriteAnywhere()) {
    GTEST_SKIP() << "cannot give up the power to write into read-only folders";
  }
  // No position stored: the meter opens at (200, 200), and the close adds it.
  WriteSettings(config_.Path(), "\"cal\"=\"-18\"\n");
  ReadOnlyFolder readOnly(config_.Path() / "Orvane");

  auto meter = Start();
  const std::string dialog = OpenDialog(*meter);
  ASSERT_FALSE(dialog.empty());
  Type("-20");
  ClickInDialog(dialog, DialogOkButton);
  ASSERT_TRUE(WaitForBox(DialogName, dialog)) << "no report of the failed OK";

  // The user mends the folder, then closes the meter with the box still up.
  readOnly.MakeWritable();
  Shell("wmctrl -i -c " + meter->Window());
  EXPECT_EQ(meter->WaitForExit(), 0);
  EXPECT_TRUE(FindWindows(DialogName).empty());
  const std::string file = ReadFile(SettingsFile(config_.Path()));
  EXPECT_NE(file.find("\"left\"=dword:000000c8\n\"top\"=dword:000000c8\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"cal\"=\"-18\"\n"), std::string::npos) << "nothing but the position is written\n" << file;
}

TEST_F(Faults, ACloseRequestWhileAnErrorBoxIsUpEndsItAsItsOKWouldAndTheProgramWithItsStatus) {
  enum class Fault { WaveErrorWhileRunning, OpenErrorAtStart, FailedStoreAtClose };
  enum class Route { Signal, WindowManager, PostedClose, SessionQuestion, SessionEnd };
  struct Case {
    const char* how;
    Fault fault;
    Route route;
    int status;  // as after the box's OK
  };
  std::vector<Case> cases;
  if (TestingWindowsProgram()) {
    // Under Wine a sound server stopped under the meter gives it no error,
    // and the registry takes every write: the box that can be brought up is
    // the open error at start, over the meter window that is not shown yet.
    cases = {{"WM_CLOSE posted to the meter window", Fault::OpenErrorAtStart, Route::PostedClose, 1},
             {"the session's question to the meter window", Fault::OpenErrorAtStart, Route::SessionQuestion, 1},
             {"wineboot --end-session", Fault::OpenErrorAtStart, Route::SessionEnd, 1}};
  } else {
    cases = {{"SIGTERM, wave error", Fault::WaveErrorWhileRunning, Route::Signal, 1},
             {"wmctrl -c, wave error", Fault::WaveErrorWhileRunning, Route::WindowManager, 1},
             {"SIGTERM, open error at start", Fault::OpenErrorAtStart, Route::Signal, 1},
             {"SIGTERM, failed store at close", Fault::FailedStoreAtClose, Route::Signal, 0},
             {"wmctrl -c, failed store at close", Fault::FailedStoreAtClose, Route::WindowManager, 0}};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.fault == Fault::OpenErrorAtStart && MachineHasASoundCard()) continue;
    if (c.fault == Fault::FailedStoreAtClose && !MeterRunsWithoutPowerToWriteAnywhere()) continue;
    ForgetSettings(config_.Path());
    WriteSettings(config_.Path(), "\"left\"=dword:00000064\n\"top\"=dword:00000064\n");
    const auto dir = work_.Path() / (std::string("sound-") + std::to_string(&c - cases.data()));
    ScopedEnvironment env;
    std::optional<PrivateSoundServer> server;
    std::optional<ReadOnlyFolder> readOnly;
    std::unique_ptr<MeterSession> meter;
    std::string boxName = ErrorBoxName;
    switch (c.fault) {
      case Fault::WaveErrorWhileRunning:
        server.emplace(dir);
        ASSERT_TRUE(server->Started());
        UseSoundServerIn(env, dir);
        meter = Start();
        std::this_thread::sleep_for(500ms);  // the meter reads its buffers
        server->Stop();
        break;
      case Fault::OpenErrorAtStart:
        UseSoundServerIn(env, dir);
        meter = std::make_unique<MeterSession>(config_.Path());
        break;
      case Fault::FailedStoreAtClose:
        readOnly.emplace(config_.Path() / "Orvane");
        meter = Start();
        kill(meter->Pid(), SIGTERM);
        boxName = DialogName;
        break;
    }
    std::string box;
    ASSERT_TRUE(WaitUntil([&] {
      const auto ids = FindWindows(boxName);
      if (ids.size() != 1) return false;
      box = ids[0];
      return true;
    }, 15000ms)) << "no box";
    ASSERT_TRUE(meter->Running()) << "the meter waits for the box";

    switch (c.route) {
      case Route::Signal:
        kill(meter->Pid(), SIGTERM);
        break;
      case Route::WindowManager:
        Shell("wmctrl -i -c " + meter->Window());
        break;
      case Route::PostedClose:
        EXPECT_EQ(Probe("close", MeterCaption).status, 0);
        break;
      case Route::SessionQuestion:
        // Nothing is left to drain or store: the session may end.
        EXPECT_EQ(Probe("end-session", MeterCaption).output, "yes\n");
        break;
      case Route::SessionEnd:
        Shell("wineboot --end-session");
        break;
    }
    EXPECT_EQ(meter->WaitForExit(), c.status);
    EXPECT_TRUE(FindWindows(boxName).empty());
  }
}

}  // namespace
