// Quorvel, the stereo peak programme meter, on Linux: FLTK windows, sound
// input read from the window's event loop (the input the command line
// names, else through the PulseAudio protocol when a server answers it,
// else JACK when a JACK server runs, else ALSA's "default"), settings in a
// per-user file, close requests by signal. Everything here is created once
// and lives for the whole run.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meter/meter_window.h"
#include "meter/program_options.h"
#include "meter/reopening_wave_in.h"
#include "meter/settings_dialog.h"
#include "meter/settings_store.h"
#include "platform/linux/close_signals.h"
#include "platform/linux/fltk/fltk_desktop.h"
#include "platform/linux/fltk/fltk_event_loop.h"
#include "platform/linux/fltk/fltk_meter_window.h"
#include "platform/linux/fltk/fltk_settings_dialog.h"
#include "platform/linux/fltk/font_aliases.h"
#include "platform/linux/fltk/font_table.h"
#include "platform/linux/fltk/images.h"
#include "platform/linux/fltk/x11_desktop.h"
#include "platform/linux/screen_scale.h"
#include "platform/linux/settings_file/settings_file.h"
#include "platform/linux/sound/chosen_wave_in.h"
#include "platform/linux/sound/input_choice.h"
#include "platform/linux/sound/input_list.h"
#include "platform/linux/user_locale.h"

namespace {

// For benchmarks and soak runs: when QUORVEL_INPUT_STATS names a file, a
// closing meter writes the sound input's counters there.
void WriteInputCounters(const LinuxWaveIn& waveIn, std::chrono::steady_clock::duration ran) {
  const char* path = std::getenv("QUORVEL_INPUT_STATS");
  if (path == nullptr || *path == '\0') return;
  const WaveInCounters c = waveIn.Counters();
  std::ofstream out(path);
  out << "seconds " << std::chrono::duration<double>(ran).count() << '\n'
      << "buffers_filled " << c.BuffersFilled << '\n'
      << "overruns " << c.Overruns << '\n'
      << "arrived_with_no_buffer " << c.ArrivedWithNoBuffer << '\n'
      << "most_frames_held " << c.MostFramesHeld << '\n';
  if (!out) std::fprintf(stderr, "quorvel: cannot write the input counters to %s\n", path);
}

// The box says only that the input could not be opened; this says why.
void WriteOpenFailure(const OpenFailure& failure) {
  std::fprintf(stderr, "quorvel: cannot open the sound input: %s\n", failure.reason.c_str());
}

// With --keep-running: one line when the input is lost, one when it is back.
class InputReports final : public InputEvents {
 public:
  // starting: the meter's first open is being made.
  InputReports(const ChosenWaveIn& input, const bool& starting) : input_(input), starting_(starting) {}

  void InputLost(wave::MMRESULT code, bool reopened) override {
    if (reopened) {
      std::fprintf(stderr, "quorvel: the sound input stopped (error %u) and is open again; the needles fall until its sound comes\n",
                   static_cast<unsigned>(code));
    } else {
      std::fprintf(stderr, "quorvel: %s: %s; trying again once a second\n",
                   starting_ ? "cannot open the sound input" : "the sound input is lost",
                   input_.LastOpenFailure().reason.c_str());
    }
  }
  void InputBack() override {
    std::fprintf(stderr, "quorvel: the sound input is back (%s)\n", input_.ChosenName().c_str());
  }

 private:
  const ChosenWaveIn& input_;
  const bool& starting_;
};

// What the Linux meter adds to the command line.
PlatformOptions LinuxOptions() {
  return {"the input to record (see below; default: the sound server, else JACK, else ALSA)", InputForms, true};
}

int ListInputsAndEnd() {
  const InputListing listing = ListInputs();
  for (const std::string& note : listing.notes) std::fprintf(stderr, "quorvel: %s\n", note.c_str());
  for (const std::string& line : listing.lines) std::printf("%s\n", line.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: from here on SIGTERM, SIGINT and SIGHUP are requests to
  // close, never lost and never ending the program by their default action.
  CloseRequestsFromSignals closeRequests;

  const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), LinuxOptions());
  if (!commandLine.run) {
    std::fputs(commandLine.output.c_str(), stdout);
    if (!commandLine.error.empty()) std::fprintf(stderr, "%s\n", commandLine.error.c_str());
    return commandLine.status;
  }
  const ProgramOptions& options = *commandLine.run;
  InputChoice choice;
  if (!options.input.empty()) {
    std::string error;
    const std::optional<InputChoice> named = ParseInputChoice(options.input, error);
    if (!named) {
      std::fprintf(stderr, "quorvel: --input: %s\n", error.c_str());
      return CommandLineRefused;
    }
    choice = *named;
  }
  if (options.listInputs) return ListInputsAndEnd();

  AddFontAliases();
  // The faces and images every window draws with, kept for the whole run.
  FltkFontTable fonts;
  ProgramImages images;
  Fl_Window::default_xclass("Quorvel");
  Fl_Window::default_icon(&images.ProgramIcon());

  FltkEventLoop loop;
  // The screen's scale, chosen once: every window is built and drawn at it.
  const int scale = ScreenScale(options.scale);
  FltkDesktop desktop(fonts, scale);
  // The way in is chosen when the meter opens it. While the open waits for
  // a sound server the window's loop does not run: a close request that
  // comes then, or came before, ends the program at once as a close would
  // end it then (status 0; nothing is open or shown, nothing has changed).
  // Once the meter is up (an input opened again with --keep-running), the
  // open gives up instead, and the loop closes the meter as at any time.
  bool starting = true;
  const OpenInterruption closeWhileOpening{closeRequests.ReadableWhenRequested(), [&desktop, &starting] {
                                             if (starting) desktop.EndProgram(0);
                                           }};
  // A failed open is said on standard error; at the start, an input the
  // command line names that does not exist ends the program, before any
  // window, with status 2. With --keep-running the kept input says when it
  // is lost and back instead, and an input not there at the start is waited
  // for like one lost (a wall meter may start before its device or its
  // JACK client).
  const auto onOpenFailed = [&](const OpenFailure& failure) {
    if (starting && !options.input.empty() && failure.noSuchInput && !options.keepRunning) {
      std::fprintf(stderr, "quorvel: --input %s: %s\n", options.input.c_str(), failure.reason.c_str());
      desktop.EndProgram(CommandLineRefused);
    }
    if (!options.keepRunning) WriteOpenFailure(failure);
  };
  ChosenWaveIn waveIn(ChosenWaveIn::Order(choice, loop, closeWhileOpening), onOpenFailed);
  InputReports inputReports(waveIn, starting);
  std::optional<ReopeningWaveIn> keptInput;
  if (options.keepRunning) keptInput.emplace(waveIn, loop, inputReports, ReopeningWaveIn::Timing{});
  wave::WaveInInterface& meterInput = keptInput ? static_cast<wave::WaveInInterface&>(*keptInput) : waveIn;
  SettingsFile settingsFile;
  SettingsStore store(settingsFile);
  FltkMeterWindow meterView(fonts, images, scale);
  FltkSettingsDialog dialogView(desktop, fonts, images, scale);
  SettingsDialog dialog(dialogView, desktop);
  MeterWindow meter(meterView, dialog, store, meterInput, desktop, UserDecimalSeparator());
  meterView.Attach(meter);
  dialogView.Attach(dialog);
  // Requests that came while the program started are handled at the
  // loop's first turn.
  const CloseRequestRoute closeRoute = closeRequests.RouteTo(loop, [&meter] { meter.Close(); });

  meter.Create();
  starting = false;
  const auto started = std::chrono::steady_clock::now();
  meter.Show();
  desktop.Run();
  WriteInputCounters(waveIn, std::chrono::steady_clock::now() - started);
  // "Exit program" ends here, with the input still recording: the system
  // releases it as the process ends.
  if (desktop.EndRequested()) desktop.EndProgram(0);
  return 0;
}
