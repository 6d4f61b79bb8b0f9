// Quorvel, the stereo peak programme meter, on Linux: FLTK windows, sound
// input read from the window's event loop (through the PulseAudio protocol
// when a server answers it, else ALSA's "default"), settings in a per-user
// file, close requests by signal. Everything here is created once and lives
// for the whole run.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "meter/meter_window.h"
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

}  // namespace

int main() {
  // First of all: from here on SIGTERM, SIGINT and SIGHUP are requests to
  // close, never lost and never ending the program by their default action.
  CloseRequestsFromSignals closeRequests;

  AddFontAliases();
  // The faces and images every window draws with, kept for the whole run.
  FltkFontTable fonts;
  ProgramImages images;
  Fl_Window::default_xclass("Quorvel");
  Fl_Window::default_icon(&images.ProgramIcon());

  FltkEventLoop loop;
  // The screen's scale, chosen once: every window is built and drawn at it.
  const int scale = ScreenScale();
  FltkDesktop desktop(fonts, scale);
  // The way in is chosen when the meter opens it. While the open waits for
  // a sound server the window's loop does not run: a close request that
  // comes then, or came before, ends the program at once as a close would
  // end it then (status 0; nothing is open or shown, nothing has changed).
  const OpenInterruption closeWhileOpening{closeRequests.ReadableWhenRequested(), [&desktop] { desktop.EndProgram(0); }};
  ChosenWaveIn waveIn(ChosenWaveIn::MeterOrder(loop, closeWhileOpening), WriteOpenFailure);
  SettingsFile settingsFile;
  SettingsStore store(settingsFile);
  FltkMeterWindow meterView(fonts, images, scale);
  FltkSettingsDialog dialogView(desktop, fonts, images, scale);
  SettingsDialog dialog(dialogView, desktop);
  MeterWindow meter(meterView, dialog, store, waveIn, desktop, UserDecimalSeparator());
  meterView.Attach(meter);
  dialogView.Attach(dialog);
  // Requests that came while the program started are handled at the
  // loop's first turn.
  const CloseRequestRoute closeRoute = closeRequests.RouteTo(loop, [&meter] { meter.Close(); });

  meter.Create();
  const auto started = std::chrono::steady_clock::now();
  meter.Show();
  desktop.Run();
  WriteInputCounters(waveIn, std::chrono::steady_clock::now() - started);
  // "Exit program" ends here, with the input still recording: the system
  // releases it as the process ends.
  if (desktop.EndRequested()) desktop.EndProgram(0);
  return 0;
}
