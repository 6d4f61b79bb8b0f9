// Quorvel, the stereo peak programme meter, on Windows: Win32 windows and
// GDI, winmm sound input reported to the meter window, settings in the
// registry. Everything here is created once and lives for the whole run.
//
//   quorvel [--input INPUT] [--list-inputs] [--keep-running] [--help] [--version]
//
// What the command line prints goes to the console it was typed in
// (console_output.h), or into a message box when there is none.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "meter/meter_window.h"
#include "meter/program_options.h"
#include "meter/reopening_wave_in.h"
#include "meter/settings_dialog.h"
#include "meter/settings_store.h"
#include "platform/windows/console_output.h"
#include "platform/windows/wave_in_devices.h"
#include "platform/windows/win32_desktop.h"
#include "platform/windows/win32_meter_window.h"
#include "platform/windows/win32_settings_dialog.h"
#include "platform/windows/win32_timers.h"
#include "platform/windows/windows_registry.h"
#include "platform/windows/winmm_wave_in.h"

namespace {

// The decimal separator of the user's number format.
std::string UserDecimalSeparator() {
  char separator[8] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator) > 1) return separator;
  return ".";
}

// The words after the program's name, in the system's code page (as the
// devices' names are).
std::vector<std::string> ProgramArguments() {
  std::vector<std::string> words;
  for (int i = 1; i < __argc; ++i) words.emplace_back(__argv[i]);
  return words;
}

PlatformOptions WindowsOptions() {
  PlatformOptions options;
  options.inputHelp =
      "the sound input: a device's number (0, the first, without this option) or part of its name, in any "
      "case; --list-inputs lists them";
  options.inputExamples =
      "INPUT:\n"
      "  0        the first device, as without --input\n"
      "  2        device 2, as --list-inputs numbers it\n"
      "  usb      the first device whose name contains \"usb\", in any case";
  return options;
}

// How the meter keeps recording when its input is lost (--keep-running):
// silence after 200 ms without a buffer, another open once a second, and
// an input that has sent nothing for 2 s taken as lost, since winmm may go
// quiet without an error when its device goes away.
constexpr ReopeningWaveIn::Timing KeptInputTiming{0.2, 1.0, 2.0};

struct KeptInput {
  KeptInput(HINSTANCE instance, WinmmWaveIn& winmm, const InputChoice& device)
      : timers(instance),
        reports(device.Describe(), *KeptInputTiming.lostAfterSilentSeconds),
        input(winmm, timers, reports, KeptInputTiming) {}
  Win32Timers timers;
  ConsoleInputReports reports;
  ReopeningWaveIn input;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const CommandLine commandLine = ParseCommandLine(ProgramArguments(), WindowsOptions());
  if (!commandLine.run) {
    if (!commandLine.output.empty()) Tell(ConsoleStream::output, commandLine.output);
    if (!commandLine.error.empty()) Tell(ConsoleStream::error, commandLine.error + "\n");
    return commandLine.status;
  }
  const ProgramOptions& options = *commandLine.run;
  if (options.listInputs) {
    const std::vector<std::string> names = WaveInDeviceNames();
    if (names.empty()) {
      Tell(ConsoleStream::error, "quorvel: Windows lists no sound input device\n");
    } else {
      Tell(ConsoleStream::output, InputList(names));
    }
    return CommandLineDone;
  }
  // Without --input the meter opens device 0 as it always has; a device
  // named on the command line must be there now, unless --keep-running
  // waits for it as for a device lost (a wall meter may start before its
  // device is plugged in).
  const InputChoice device = options.input.empty() ? InputChoice{} : InputChoice::FromText(options.input);
  if (!options.input.empty() && !options.keepRunning) {
    const std::vector<std::string> names = WaveInDeviceNames();
    if (!device.Find(names)) {
      Tell(ConsoleStream::error, device.NotThere(names) + "\n");
      return CommandLineRefused;
    }
  }

  WinmmWaveIn winmm(device);
  std::optional<KeptInput> kept;
  if (options.keepRunning) kept.emplace(instance, winmm, device);
  wave::WaveInInterface& waveIn = kept ? static_cast<wave::WaveInInterface&>(kept->input) : winmm;
  Win32Desktop desktop;
  WindowsRegistry registry;
  SettingsStore store(registry);
  // The meter window exists from the start: the sound device reports to it.
  Win32MeterWindow meterView(instance);
  desktop.SetOwner(meterView.Handle());
  // The dialog starts at the meter window's scale.
  Win32SettingsDialog dialogView(instance, meterView.Handle(), desktop, meterView.Scale());
  SettingsDialog dialog(dialogView, desktop);
  MeterWindow meter(meterView, dialog, store, waveIn, desktop, UserDecimalSeparator());
  meterView.Attach(meter, winmm);
  dialogView.Attach(dialog);

  meter.Create();
  meter.Show();
  desktop.Run();
  // "Exit program" ends here, without the close handshake and storing
  // nothing. The recording is stopped and the device closed first, quietly:
  // a process that ends while it records can crash Wine's sound driver on
  // its way out (seen as status 139 instead of 0).
  if (desktop.EndRequested()) {
    winmm.CloseAll();
    desktop.EndProgram(0);
  }
  return 0;
}
