// The Windows program's command line under Wine, end to end: where its text
// goes as it is started from a script, from a command prompt and from a
// shortcut; the winmm device --input chooses, metering the test tone, and
// the refusal of one that is not there; and --keep-running, a sound server
// killed and started again under the meter, and a meter that starts with no
// sound server and closes by every route meanwhile.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel_version.h"
#include "tests/program/meter_test.h"
#include "tests/program/sound_servers.h"

namespace {

constexpr const char* ErrorBoxName = "^ Peak Programme Meter Error$";
// The box the command line's text goes into when there is no console.
constexpr const char* TextBoxCaption = "Quorvel";

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The meter's own lines on its standard error: with no sound server, Wine's
// ALSA driver writes lines of its own there too.
std::string MeterLines(const std::filesystem::path& errors) {
  std::istringstream text(WithoutCarriageReturns(ReadFile(errors)));
  std::string lines;
  for (std::string line; std::getline(text, line);)
    if (line.rfind("quorvel: ", 0) == 0) lines += line + "\n";
  return lines;
}

// The program's path as Windows programs name it (Wine's drive Z: is /).
std::string WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

struct ProgramRun {
  int status = -1;
  std::string output;
  std::string error;
};

// Runs the exe under Wine as a script does, its standard output and error
// in pipes and files of the caller's.
ProgramRun RunWithPipes(const std::filesystem::path& errorFile, const std::vector<std::string>& arguments) {
  std::string line = "wine " + Quoted(std::getenv("QUORVEL_WINDOWS_PROGRAM"));
  for (const std::string& a : arguments) line += " " + Quoted(a);
  // In a group, so that the error file outlasts Shell's own redirection.
  const CommandResult r = Shell("{ " + line + " 2>" + Quoted(errorFile.string()) + "; }");
  return {r.status, WithoutCarriageReturns(r.output), WithoutCarriageReturns(ReadFile(errorFile))};
}

// The exe's command line as the probe hands it to CreateProcess.
std::string WindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line = "\"" + WindowsPath(std::getenv("QUORVEL_WINDOWS_PROGRAM")) + "\"";
  for (const std::string& a : arguments) line += " " + a;
  return line;
}

class WindowsInputs : public MeterTest {
 protected:
  void SetUp() override {
    if (!TestingWindowsProgram()) GTEST_SKIP() << "the Windows program's command line";
  }

  // The meter with these words on its command line and its standard error
  // in the file, once its face shows.
  std::unique_ptr<MeterSession> StartWith(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& errors) {
    auto meter = std::make_unique<MeterSession>(config_.Path(), std::vector<std::string>{}, 1,
                                                MeterLaunch{errors, false, arguments});
    if (!meter->WaitForFace()) ADD_FAILURE() << "the meter window did not show its face";
    return meter;
  }
};

TEST_F(WindowsInputs, TheCommandLinesTextGoesWhereTheProgramWasStartedFromAndNoWindowOpens) {
  // A script's pipes and files (Wine hands the program the ones wine was
  // started with), a command prompt's console (a windowed program started
  // from one has no standard handles, and attaches to it), and a box when
  // started with neither, as from a shortcut.
  enum class From { Script, CommandPrompt, Shortcut };
  struct Case {
    const char* how;
    From from;
    std::vector<std::string> arguments;
    int status;
    std::string output;  // standard output, the console, or the box
    std::string error;   // standard error
  };
  const std::string version = std::string("quorvel ") + QUORVEL_VERSION_TEXT + "\n";
  const std::string noDevice9 =
      "quorvel: --input 9: there is no sound input device 9 (devices 0 to 1 are there; --list-inputs lists them)\n";
  const Case cases[] = {
      {"--version from a script", From::Script, {"--version"}, 0, version, ""},
      {"a bad option from a script", From::Script, {"--bogus"}, 2, "",
       "quorvel: The following argument was not expected: --bogus (see --help)\n"},
      {"--input 9 from a script", From::Script, {"--input", "9"}, 2, "", noDevice9},
      {"--version from a command prompt", From::CommandPrompt, {"--version"}, 0, version, ""},
      {"--input 9 from a command prompt", From::CommandPrompt, {"--input", "9"}, 2, noDevice9, ""},
      {"--version from a shortcut", From::Shortcut, {"--version"}, 0, version, ""},
      {"--input 9 from a shortcut", From::Shortcut, {"--input", "9"}, 2, noDevice9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ProgramRun run;
    switch (c.from) {
      case From::Script:
        run = RunWithPipes(work_.Path() / "errors.txt", c.arguments);
        break;
      case From::CommandPrompt: {
        const CommandResult r = Probe("console", WindowsCommandLine(c.arguments));
        run = {r.status, r.output, ""};
        break;
      }
      case From::Shortcut: {
        // The probe waits for the program, which waits for its box.
        const std::string line = std::string("wine ") + Quoted(std::getenv("QUORVEL_WINDOWS_PROBE")) +
                                 " detached " + Quoted(WindowsCommandLine(c.arguments));
        FILE* probe = popen(line.c_str(), "r");
        ASSERT_NE(probe, nullptr);
        const bool boxShown = WaitUntil([] { return !FindWindows(std::string("^") + TextBoxCaption + "$").empty(); },
                                        10000ms);
        if (boxShown) {
          run.output = Probe("box", TextBoxCaption).output;
          Probe("close", TextBoxCaption);
        }
        const int status = pclose(probe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_TRUE(boxShown) << "no box";
        break;
      }
    }
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
    EXPECT_TRUE(FindWindows(MeterWindowRegex()).empty()) << "no meter window";
  }

  // The help names every option of the Windows program, and no other.
  const ProgramRun help = RunWithPipes(work_.Path() / "errors.txt", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.error, "");
  for (const char* option : {"--input INPUT", "--list-inputs", "--keep-running", "--help", "--version"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option << " is not in\n" << help.output;
  EXPECT_EQ(help.output.find("--scale"), std::string::npos) << "--scale is Linux's";
}

TEST_F(WindowsInputs, EachInputMetersItsOwnDeviceAndOneThatIsNotThereIsRefusedWithStatus2) {
  // A server of the test's own with a second null sink: Wine's devices are
  // then "PulseAudio" (the default source, the first sink's monitor) and
  // the two sinks' monitors. Each sink plays a tone of its own.
  const auto dir = work_.Path() / "sound";
  PrivateSoundServer server(dir);
  ASSERT_TRUE(server.Started());
  ScopedEnvironment env;
  UseSoundServerIn(env, dir);
  ASSERT_EQ(Shell("pactl load-module module-null-sink sink_name=second rate=48000 channels=2 "
                  "sink_properties=device.description=Second")
                .status,
            0);
  const auto toneFirst = WriteTone(work_.Path() / "first.wav", 997, 8231, 3277, 60);
  const auto toneSecond = WriteTone(work_.Path() / "second.wav", 997, 2600, 16384, 60);
  const ReadingRange first = AnalyserReadings(toneFirst, "-12");
  const ReadingRange second = AnalyserReadings(toneSecond, "-12");
  Player playFirst(toneFirst, "nullsink");
  Player playSecond(toneSecond, "second");

  // Wine numbers a device it has not seen before after the ones it knows,
  // and from the next program on in the order of the identifiers it gave
  // them, so the two monitors' numbers can change once after the second
  // sink appears. The list from then on is the one every later program
  // sees: the cases take the monitors' numbers from it.
  ASSERT_EQ(RunWithPipes(work_.Path() / "errors.txt", {"--list-inputs"}).status, 0);
  const ProgramRun list = RunWithPipes(work_.Path() / "errors.txt", {"--list-inputs"});
  ASSERT_EQ(list.status, 0);
  ASSERT_EQ(list.error, "");
  std::vector<std::string> names;
  std::istringstream lines(list.output);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.rfind(std::to_string(names.size()) + " ", 0), 0u) << "numbered from 0:\n" << list.output;
    names.push_back(line.substr(line.find(' ') + 1));
  }
  ASSERT_EQ(names.size(), 3u) << list.output;
  EXPECT_EQ(names[0], "PulseAudio");
  const auto numberOf = [&](const std::string& name) {
    return std::to_string(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const std::string firstMonitor = numberOf("Monitor of Null Output");
  const std::string secondMonitor = numberOf("Monitor of Second");
  ASSERT_NE(firstMonitor, "3") << list.output;
  ASSERT_NE(secondMonitor, "3") << list.output;

  struct Case {
    std::vector<std::string> arguments;
    const ReadingRange* reads;  // the meter runs and reads this tone; null: it ends at once
    int status;
    std::string output;
    std::string error;
  };
  const Case cases[] = {
      {{"--input", "0"}, &first, 0, "", ""},
      {{"--input", firstMonitor}, &first, 0, "", ""},
      {{"--input", secondMonitor}, &second, 0, "", ""},
      {{"--input", "oF sEcOnD"}, &second, 0, "", ""},
      {{"--input", "null OUTPUT"}, &first, 0, "", ""},
      // Both monitors' names contain it: the one listed first.
      {{"--input", "monitor"}, firstMonitor < secondMonitor ? &first : &second, 0, "", ""},
      {{"--input", "9"}, nullptr, 2, "",
       "quorvel: --input 9: there is no sound input device 9 (devices 0 to 2 are there; --list-inputs lists them)\n"},
      {{"--input", "usb"}, nullptr, 2, "",
       "quorvel: --input \"usb\": no sound input device's name contains it (--list-inputs lists them)\n"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& a : c.arguments) words += " " + a;
    SCOPED_TRACE(words);
    if (c.reads == nullptr) {
      const ProgramRun run = RunWithPipes(work_.Path() / "errors.txt", c.arguments);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.output, c.output);
      EXPECT_EQ(run.error, c.error);
      EXPECT_TRUE(FindWindows(MeterWindowRegex()).empty()) << "no meter window";
      EXPECT_TRUE(FindWindows(ErrorBoxName).empty()) << "no wave-error box";
      continue;
    }
    const auto errors = work_.Path() / "meter-errors.txt";
    auto meter = StartWith(c.arguments, errors);
    ExpectNeedlesStayIn(*meter, *c.reads);
    Shell("wmctrl -i -c " + meter->Window());
    EXPECT_EQ(meter->WaitForExit(), c.status);
    EXPECT_EQ(WithoutCarriageReturns(ReadFile(errors)), c.error);
  }
}

TEST_F(WindowsInputs, WithKeepRunningAServerKilledAndStartedAgainIsMeteredAgainWithALineForEach) {
  const auto dir = work_.Path() / "sound";
  PrivateSoundServer server(dir);
  ASSERT_TRUE(server.Started());
  ScopedEnvironment env;
  UseSoundServerIn(env, dir);
  const auto tone = WriteTone(work_.Path() / "tone.wav", 997, 8231, 3277, 60);
  const ReadingRange expected = AnalyserReadings(tone, "-12");
  const ReadingRange silence = AnalyserReadings(WriteTone(work_.Path() / "silence.wav", 997, 0, 0, 3), "-12");
  const auto errors = work_.Path() / "errors.txt";
  const std::string lost =
      "quorvel: the sound input (device 0) is lost: nothing came from it for 2 s; trying again once a second\n";
  const std::string back = "quorvel: the sound input (device 0) is back\n";

  auto player = std::make_unique<Player>(tone);
  auto meter = StartWith({"--keep-running"}, errors);
  ExpectNeedlesStayIn(*meter, expected);

  // Under Wine the messages just stop: no error, the needles fall as in
  // silence, and the meter says so once nothing has come for 2 s.
  player.reset();
  server.Kill();
  EXPECT_TRUE(LeftNeedleSettlesIn(*meter, silence.leftMin, silence.leftMax)) << LeftNeedle(*meter);
  EXPECT_TRUE(RightNeedleSettlesIn(*meter, silence.rightMin, silence.rightMax)) << RightNeedle(*meter);
  EXPECT_TRUE(WaitUntil([&] { return MeterLines(errors) == lost; }, 10000ms))
      << ReadFile(errors);
  EXPECT_TRUE(meter->Running());
  EXPECT_TRUE(FindWindows(ErrorBoxName).empty()) << "no wave-error box";

  ASSERT_TRUE(server.Start());
  player = std::make_unique<Player>(tone);
  ExpectNeedlesStayIn(*meter, expected);
  EXPECT_TRUE(WaitUntil([&] { return MeterLines(errors) == lost + back; })) << ReadFile(errors);

  Shell("wmctrl -i -c " + meter->Window());
  EXPECT_EQ(meter->WaitForExit(), 0);
}

TEST_F(WindowsInputs, WithKeepRunningAndNoSoundServerTheMeterWaitsWithoutABoxAndEveryCloseEndsIt) {
  // No server: winmm has no device, and every open fails. (Wine lists the
  // devices once, as the program starts, so here no device ever comes.)
  ScopedEnvironment env;
  UseSoundServerIn(env, work_.Path() / "no-sound");
  enum class Route { WindowManager, PostedClose, SessionQuestion, ExitProgram };
  struct Case {
    const char* how;
    Route route;
  };
  const Case cases[] = {{"wmctrl -c", Route::WindowManager},
                        {"WM_CLOSE posted to the meter window", Route::PostedClose},
                        {"the session's question", Route::SessionQuestion},
                        {"the dialog's Exit program", Route::ExitProgram}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const auto errors = work_.Path() / "errors.txt";
    auto meter = StartWith({"--keep-running"}, errors);
    EXPECT_TRUE(FindWindows(ErrorBoxName).empty()) << "no wave-error box";
    EXPECT_TRUE(WaitUntil([&] {
      return MeterLines(errors) ==
             "quorvel: the sound input (device 0) is lost: the device is not there; trying again once a second\n";
    })) << ReadFile(errors);
    std::this_thread::sleep_for(1500ms);  // an open tried again meanwhile
    ASSERT_TRUE(meter->Running());
    switch (c.route) {
      case Route::WindowManager:
        Shell("wmctrl -i -c " + meter->Window());
        break;
      case Route::PostedClose:
        EXPECT_EQ(Probe("close", MeterCaption).status, 0);
        break;
      case Route::SessionQuestion:
        // The input drains first: no, then the meter closes itself.
        EXPECT_EQ(Probe("end-session", MeterCaption).output, "no\n");
        break;
      case Route::ExitProgram: {
        const std::string dialog = OpenDialog(*meter);
        ASSERT_FALSE(dialog.empty());
        ClickInDialog(dialog, DialogExitProgramButton);
        break;
      }
    }
    EXPECT_EQ(meter->WaitForExit(), 0);
    EXPECT_TRUE(FindWindows(MeterWindowRegex()).empty());
  }
}

}  // namespace
