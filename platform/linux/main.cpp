// Quorvel, the stereo peak programme meter: the program's start.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/fltk/font_aliases.h"
#include "platform/linux/alsa/alsa_wave_in.h"
#include "platform/linux/fltk/fltk_event_loop.h"
#include "platform/linux/fltk/x11_desktop.h"
#include "platform/linux/fltk/settings_dialog.h"
#include "platform/linux/fltk/application.h"
#include "platform/linux/fltk/images.h"
#include "platform/linux/fltk/message_box.h"
#include "meter/settings_store.h"
#include "platform/linux/fltk/meter_window.h"

namespace {

constexpr const char* DialogCaption = " Peak Programme Meter";

void CloseOnRequest() {
  if (Form1) Form1->Close();
}

// For benchmarks and soak runs: when QUORVEL_INPUT_STATS names a file, a
// closing meter writes the sound input's counters there.
void WriteInputCounters(const AlsaWaveIn& waveIn, std::chrono::steady_clock::duration ran) {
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

}  // namespace

int Quorvel() {
  Application.Title = std::string(ApplicationTitle);
  AddFontAliases();
  Fl_Window::default_xclass("Quorvel");
  Fl_Window::default_icon(&ProgramIconImage());
  RouteTerminationSignals(CloseOnRequest);

  // The sound input lives for the whole run; it is never destroyed, so that
  // "Exit program" leaves it to the system, as any process end does.
  auto* loop = new FltkEventLoop();
  auto* waveIn = new AlsaWaveIn(*loop);
  Form1 = new TForm1(*waveIn);
  Form2 = new TForm2();
  SetSettingsFailureReporter([](std::string_view message) {
    ShowMessageBox(DialogCaption, message);
  });

  const auto started = std::chrono::steady_clock::now();
  Form1->ShowMeter();
  Application.Run();
  WriteInputCounters(*waveIn, std::chrono::steady_clock::now() - started);
  // "Exit program" ends here, with the input still recording.
  if (Application.Terminated) Form1->EndProgram(0);
  return 0;
}

int main() { return Quorvel(); }
