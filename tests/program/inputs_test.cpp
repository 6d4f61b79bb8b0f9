// The meter on each input its command line can name, against real servers,
// on the test X server: JACK at 48 and 44.1 kHz fed by the tests' own tone
// client, a chosen source of the sound server, and the meter's own order;
// an input lost under the running meter, with and without --keep-running;
// --list-inputs; and the command lines that end before any window opens.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/jack_programs.h"
#include "tests/program/meter_test.h"
#include "tests/program/sound_servers.h"

// Last: Xlib's macros.
#include <X11/Xlib.h>

namespace {

constexpr const char* ErrorBoxName = "^ Peak Programme Meter Error$";
// The JACK tone's levels on A and B, apart so that swapped channels show.
constexpr float ToneA = 0.5f;
constexpr float ToneB = 0.25f;
// Where the needles rest in silence.
constexpr ReadingRange AtRest{1, 1, 1, 1};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// Counts the windows mapped on the screen from its making on: whatever a
// program shows is mapped as a child of the root window, or in a frame of
// the window manager's that is.
class MappedWindows {
 public:
  MappedWindows() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MappedWindows() { XCloseDisplay(display_); }
  MappedWindows(const MappedWindows&) = delete;
  MappedWindows& operator=(const MappedWindows&) = delete;

  int Count() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify) ++count_;
    }
    return count_;
  }

 private:
  Display* display_;
  int count_ = 0;
};

class Inputs : public MeterTest {
 protected:
  void TearDown() override {
    for (const std::string& module : modules_) Shell("pactl unload-module " + module);
  }

  // A null sink of the test's own on the test sound server, whose monitor
  // is "<name>.monitor".
  void AddSink(const std::string& name) {
    std::string module = Shell("pactl load-module module-null-sink sink_name=" + name + " rate=48000 channels=2").output;
    while (!module.empty() && module.back() == '\n') module.pop_back();
    ASSERT_FALSE(module.empty()) << "no sink " << name;
    modules_.push_back(module);
  }

  // The meter with these words on its command line (and "NAME=value"
  // settings added to its environment), its standard error into `errors`,
  // once its face is shown.
  std::unique_ptr<MeterSession> StartWith(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& env = {},
                                          const std::filesystem::path& errors = {}) {
    auto meter = std::make_unique<MeterSession>(config_.Path(), env, scale_, MeterLaunch{errors, false, arguments});
    if (!meter->WaitForFace()) ADD_FAILURE() << "the meter window did not show its face";
    return meter;
  }

  // Runs the meter to its end with these words (and "NAME=value" settings
  // before them), through the shell, each word quoted or, when `asPrinted`,
  // as it stands; its standard output, and its standard error's lines.
  struct Run {
    int status;
    std::string output;
    std::vector<std::string> errors;
  };
  Run RunToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {},
               bool asPrinted = false) {
    const auto errors = work_.Path() / "run-errors.txt";
    std::string command = "{ XDG_CONFIG_HOME=" + Quoted(config_.Path().string());
    for (const std::string& setting : env) {
      const size_t is = setting.find('=');
      command += " " + setting.substr(0, is + 1) + Quoted(setting.substr(is + 1));
    }
    command += " timeout 60 " + Quoted(LinuxProgram());
    for (const std::string& word : arguments) command += " " + (asPrinted ? word : Quoted(word));
    command += " 2>" + Quoted(errors.string()) + "; }";
    const CommandResult r = Shell(command);
    return {r.status, r.output, Lines(ReadFile(errors))};
  }

  void Close(MeterSession& meter) {
    kill(meter.Pid(), SIGTERM);
    EXPECT_EQ(meter.WaitForExit(), 0);
  }

  // Dismisses the focused box with its default button.
  void PressReturn() {
    Shell("xdotool key Return");
    Shell("xdotool keyup Return");
  }

  std::vector<std::string> modules_;
};

}  // namespace

// Each input the command line names is the one metered: a tone reads where
// the analyser puts it only where the meter was told to listen, and the
// meter's JACK ports are connected as it was told (jack_lsp -c). At 44.1 kHz
// the JACK tone, resampled, reads within one unit of its reading at 48 kHz.
TEST_F(Inputs, TheMeterRecordsTheInputItsCommandLineNames) {
  const auto jackTone = WriteJackTone(work_.Path() / "jack-tone.wav", ToneA, ToneB, 5);
  const ReadingRange onJack = AnalyserReadings(jackTone, "-12");
  // A tone on a second sink, and a lower one on the default sink.
  AddSink("other");
  const auto otherTone = WriteTone(work_.Path() / "other.wav", 997, 16384, 8231, 120);
  const auto defaultTone = WriteTone(work_.Path() / "default.wav", 997, 2600, 2600, 120);
  const ReadingRange onOther = AnalyserReadings(otherTone, "-12");
  const ReadingRange onDefault = AnalyserReadings(defaultTone, "-12");
  ASSERT_GT(onOther.leftMin, onDefault.leftMax + 2);
  ASSERT_GT(onOther.rightMin, onDefault.rightMax + 2);
  Player otherPlayer(otherTone, "other");
  Player defaultPlayer(defaultTone);

  const std::string nothingAnswers = "PULSE_SERVER=unix:" + (work_.Path() / "nothing-answers-here").string();
  const MeterLinks toTheTone{{"tone:A"}, {"tone:B"}};
  const MeterLinks toTheCapturePorts{{"system:capture_1"}, {"system:capture_2"}};
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> env;
    unsigned jackRate;  // the JACK test server the meter may reach, the tone playing there
    ReadingRange reads;
    bool asAt48kHz;  // within one unit of the first case's readings
    std::optional<MeterLinks> links;  // nothing: the meter has no JACK ports
  };
  const Case cases[] = {
      {"jack:tone:A,tone:B at 48 kHz", {"--input", "jack:tone:A,tone:B"}, {}, 48000, onJack, false, toTheTone},
      {"jack:tone:A,tone:B at 44.1 kHz", {"--input", "jack:tone:A,tone:B"}, {}, 44100, onJack, true, toTheTone},
      {"jack: the first two physical capture ports", {"--input", "jack"}, {}, 48000, AtRest, false,
       toTheCapturePorts},
      {"jack:none", {"--input", "jack:none"}, {}, 48000, AtRest, false, MeterLinks{}},
      {"no --input, no sound server answers, a JACK server runs", {}, {nothingAnswers}, 48000, AtRest, false,
       toTheCapturePorts},
      {"pulse:other.monitor", {"--input", "pulse:other.monitor"}, {}, 48000, onOther, false, std::nullopt},
  };
  int leftAt48kHz = -1;
  int rightAt48kHz = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment env;
    env.Set("JACK_DEFAULT_SERVER", JackTestServer(c.jackRate));
    const ToneClient tone("tone", ToneA, ToneB);
    auto meter = StartWith(c.arguments, c.env);
    ExpectNeedlesStayIn(*meter, c.reads);
    if (&c == &cases[0]) {
      leftAt48kHz = LeftNeedle(*meter);
      rightAt48kHz = RightNeedle(*meter);
    }
    if (c.asAt48kHz) {
      for (int look = 0; look < 3; ++look) {
        EXPECT_NEAR(LeftNeedle(*meter), leftAt48kHz, 1);
        EXPECT_NEAR(RightNeedle(*meter), rightAt48kHz, 1);
        std::this_thread::sleep_for(300ms);
      }
    }
    const std::optional<MeterLinks> links = LinksOfTheMetersPorts();
    EXPECT_EQ(links, c.links) << Describe(links);
    Close(*meter);
  }
}

// The input lost under the running meter. Without --keep-running: the
// wave-error box, then status 1 at its OK. With it: no box; the needles fall
// as in silence while the input is away and read the tone again once it is
// back (the input the meter's order chose is the one opened again), with
// one line on standard error when the input is lost and one when it is
// back; a suspended sink only stops the sound, and says nothing. A wall
// meter started before its input is there (a JACK client not yet up) waits
// for it.
TEST_F(Inputs, AnInputLostUnderTheMeterEndsItOrWithKeepRunningIsMeteredAgainWhenBack) {
  enum class Fault { JackServerKilled, SoundServerKilled, SinkSuspended, JackPortsNotYetThere };
  struct Case {
    const char* what;
    Fault fault;
    bool keepRunning;
    std::vector<std::string> says;  // how the lines on standard error begin
  };
  const std::string lost = "quorvel: the sound input is lost: ";
  const Case cases[] = {
      {"the JACK server killed", Fault::JackServerKilled, false, {}},
      {"--keep-running, the JACK server and the tone killed and started again", Fault::JackServerKilled, true,
       {lost, "quorvel: the sound input is back (JACK)"}},
      {"--keep-running, the sound server killed and started again", Fault::SoundServerKilled, true,
       {lost, "quorvel: the sound input is back (PulseAudio)"}},
      {"--keep-running, the sink suspended and resumed", Fault::SinkSuspended, true, {}},
      {"--keep-running, the JACK ports named not there yet at the start", Fault::JackPortsNotYetThere, true,
       {"quorvel: cannot open the sound input: JACK has no port \"tone:A\"", "quorvel: the sound input is back (JACK)"}},
  };
  const ReadingRange onJack = AnalyserReadings(WriteJackTone(work_.Path() / "jack-tone.wav", ToneA, ToneB, 5), "-12");
  const auto tone = WriteTone(work_.Path() / "tone.wav", 997, 16384, 8231, 120);
  const ReadingRange onPulse = AnalyserReadings(tone, "-12");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = work_.Path() / ("case-" + std::to_string(&c - cases));
    std::filesystem::create_directories(dir);
    ScopedEnvironment env;
    std::optional<PrivateJackServer> jack;
    std::optional<ToneClient> jackTone;
    std::optional<PrivateSoundServer> sound;
    std::optional<Player> player;
    std::vector<std::string> arguments;
    if (c.keepRunning) arguments.emplace_back("--keep-running");
    ReadingRange expected;
    switch (c.fault) {
      case Fault::JackServerKilled:
        jack.emplace(dir, 48000);
        env.Set("JACK_DEFAULT_SERVER", jack->name());
        jackTone.emplace("tone", ToneA, ToneB);
        arguments.insert(arguments.end(), {"--input", jackTone->Input()});
        expected = onJack;
        break;
      case Fault::SoundServerKilled:
        // The meter's own order takes the sound server (a JACK server
        // runs too: the reopen must not take it instead).
        sound.emplace(dir);
        ASSERT_TRUE(sound->Started());
        UseSoundServerIn(env, dir);
        player.emplace(tone);
        expected = onPulse;
        break;
      case Fault::SinkSuspended:
        AddSink("suspended");
        player.emplace(tone, "suspended");
        arguments.insert(arguments.end(), {"--input", "pulse:suspended.monitor"});
        expected = onPulse;
        break;
      case Fault::JackPortsNotYetThere:
        jack.emplace(dir, 48000);
        env.Set("JACK_DEFAULT_SERVER", jack->name());
        arguments.insert(arguments.end(), {"--input", "jack:tone:A,tone:B"});
        expected = onJack;
        break;
    }
    const auto errors = dir / "errors.txt";
    auto meter = StartWith(arguments, {}, errors);
    if (c.fault != Fault::JackPortsNotYetThere) ExpectNeedlesStayIn(*meter, expected);

    switch (c.fault) {
      case Fault::JackServerKilled:
        jack->End(SIGKILL);
        jackTone->End(SIGKILL);
        break;
      case Fault::SoundServerKilled:
        player.reset();
        sound->Kill();
        break;
      case Fault::SinkSuspended:
        ASSERT_EQ(Shell("pactl suspend-sink suspended 1").status, 0);
        break;
      case Fault::JackPortsNotYetThere:
        break;
    }
    if (!c.keepRunning) {
      EXPECT_TRUE(WaitUntil([] { return FindWindows(ErrorBoxName).size() == 1; }, 15s)) << "no error box";
      EXPECT_TRUE(meter->Running()) << "the meter waits for the box";
      PressReturn();
      EXPECT_EQ(meter->WaitForExit(), 1);
      continue;
    }
    ExpectNeedlesStayIn(*meter, AtRest);
    EXPECT_TRUE(FindWindows(ErrorBoxName).empty());

    switch (c.fault) {
      case Fault::JackServerKilled:
        jack->StartAgain();
        jackTone.reset();
        jackTone.emplace("tone", ToneA, ToneB);
        break;
      case Fault::SoundServerKilled:
        sound.reset();
        sound.emplace(dir);
        ASSERT_TRUE(sound->Started());
        player.emplace(tone);
        break;
      case Fault::SinkSuspended:
        ASSERT_EQ(Shell("pactl suspend-sink suspended 0").status, 0);
        break;
      case Fault::JackPortsNotYetThere:
        jackTone.emplace("tone", ToneA, ToneB);
        break;
    }
    ExpectNeedlesStayIn(*meter, expected);
    EXPECT_TRUE(FindWindows(ErrorBoxName).empty());
    Close(*meter);
    const std::vector<std::string> said = Lines(ReadFile(errors));
    EXPECT_EQ(said.size(), c.says.size()) << ReadFile(errors);
    for (size_t i = 0; i < std::min(said.size(), c.says.size()); ++i)
      EXPECT_EQ(said[i].rfind(c.says[i], 0), 0u) << said[i];
  }
}

// --list-inputs: every input of the servers that run, one a line, the sound
// server's default source marked, each line's first word taken by --input
// as it stands on a shell's command line (and the meter started with a
// source's or JACK's opens it); a kind of input with no server is said in
// one line on standard error, and the others are listed.
TEST_F(Inputs, ListInputsNamesEachInputAsInputTakesIt) {
  // A client whose name holds a space, as PipeWire names its JACK clients.
  const ToneClient tone("desk tone", ToneA, ToneB);
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> listed;       // inputs the listing holds
    std::vector<std::string> notListed;    // how no input of the listing begins
    size_t notes;                          // lines on standard error
  };
  const Case cases[] = {
      {"every server runs", {},
       {"pulse", "pulse:nullsink.monitor", "jack", "jack:system:capture_1,system:capture_2",
        "jack:desk tone:A,desk tone:B", "jack:none", "alsa:default", "alsa:pulse"},
       {}, 0},
      {"no JACK server", {"JACK_DEFAULT_SERVER=quorvel-test-no-such-server"},
       {"pulse", "pulse:nullsink.monitor", "alsa:default"}, {"jack"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Run listing = RunToEnd({"--list-inputs"}, c.env);
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.errors.size(), c.notes) << listing.output;
    std::map<std::string, std::string> lines;  // by input
    for (const std::string& line : Lines(listing.output)) lines[ShellWord(PrintedWord(line))] = line;
    for (const std::string& input : c.listed) EXPECT_EQ(lines.count(input), 1u) << input << " in\n" << listing.output;
    for (const auto& [input, line] : lines) {
      for (const std::string& kind : c.notListed) EXPECT_NE(input.rfind(kind, 0), 0u) << line;
      // Taken by --input: the choice is read before the listing.
      EXPECT_EQ(RunToEnd({"--input", PrintedWord(line), "--list-inputs"}, c.env, true).status, 0) << line;
    }
    EXPECT_NE(lines["pulse"].find("nullsink.monitor"), std::string::npos) << lines["pulse"];
    const std::string& source = lines["pulse:nullsink.monitor"];
    EXPECT_EQ(source.rfind(" (the default)"), source.size() - std::string(" (the default)").size()) << source;
    if (!c.env.empty()) continue;
    for (const auto& [input, line] : lines) {
      if (input.rfind("alsa:", 0) == 0) continue;  // ALSA's PCMs that reach no device here
      SCOPED_TRACE(input);
      auto meter = StartWith({"--input", input});
      Close(*meter);
    }
  }
}

// Command lines that end the program at once: --help and --version with
// status 0, a bad option or an input that does not exist with status 2 and
// one line on standard error that names it; none opens a window. (The
// meter run at the end shows that the watch sees a window that opens.)
TEST_F(Inputs, ACommandLineThatDoesNotRunTheMeterEndsBeforeAnyWindowOpens) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> output;  // what standard output holds
    std::string named;                // what the one line on standard error names ("": no line)
  };
  const Case cases[] = {
      {"--help", {"--help"}, 0, {"quorvel", "--help", "--input INPUT", "--list-inputs", "--keep-running", "--scale S",
                                 "--version", "pulse:SOURCE", "alsa:PCM", "jack:P1,P2", "jack:none"}, ""},
      {"--version", {"--version"}, 0, {"quorvel "}, ""},
      {"an option it does not have", {"--colour", "red"}, 2, {}, "--colour"},
      {"an input of no kind it knows", {"--input", "sideways"}, 2, {}, "sideways"},
      {"a source the sound server does not have", {"--input", "pulse:nosuch.monitor"}, 2, {}, "nosuch.monitor"},
      {"an ALSA PCM that does not exist", {"--input", "alsa:hw:9"}, 2, {}, "hw:9"},
      {"a JACK port that does not exist", {"--input", "jack:system:capture_1,nosuch:B"}, 2, {}, "nosuch:B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MappedWindows mapped;
    const Run run = RunToEnd(c.arguments);
    EXPECT_EQ(run.status, c.status);
    for (const std::string& text : c.output) EXPECT_NE(run.output.find(text), std::string::npos) << text;
    if (c.output.empty()) {
      EXPECT_EQ(run.output, "");
    }
    if (c.named.empty()) {
      EXPECT_TRUE(run.errors.empty()) << Joined(run.errors);
    } else {
      EXPECT_EQ(run.errors.size(), 1u) << Joined(run.errors);
      EXPECT_TRUE(!run.errors.empty() && run.errors[0].find(c.named) != std::string::npos) << Joined(run.errors);
    }
    EXPECT_EQ(mapped.Count(), 0) << "a window was shown";
  }
  MappedWindows mapped;
  auto meter = StartWith({"--input", "pulse"});
  EXPECT_GT(mapped.Count(), 0);
  Close(*meter);
}
