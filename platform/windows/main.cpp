// Quorvel, the stereo peak programme meter, on Windows: Win32 windows and
// GDI, winmm sound input reported to the meter window, settings in the
// registry. Everything here is created once and lives for the whole run.
#include <windows.h>

#include <string>

#include "meter/meter_window.h"
#include "meter/settings_dialog.h"
#include "meter/settings_store.h"
#include "platform/windows/win32_desktop.h"
#include "platform/windows/win32_meter_window.h"
#include "platform/windows/win32_settings_dialog.h"
#include "platform/windows/windows_registry.h"
#include "platform/windows/winmm_wave_in.h"

namespace {

// The decimal separator of the user's number format.
std::string UserDecimalSeparator() {
  char separator[8] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator) > 1) return separator;
  return ".";
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WinmmWaveIn waveIn;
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
  meterView.Attach(meter, waveIn);
  dialogView.Attach(dialog);

  meter.Create();
  meter.Show();
  desktop.Run();
  // "Exit program" ends here, without the close handshake and storing
  // nothing. The recording is stopped and the device closed first, quietly:
  // a process that ends while it records can crash Wine's sound driver on
  // its way out (seen as status 139 instead of 0).
  if (desktop.EndRequested()) {
    waveIn.CloseAll();
    desktop.EndProgram(0);
  }
  return 0;
}
