// The sound input of the meter window: opening the input with three queued
// capture buffers, the per-buffer cycle that measures and draws each buffer
// and queues its replacement, and the close handshake that stops recording
// in order before the window may close.
//
// How the meter window wires it (everything on the user-interface thread):
//   - At start: create the program's event loop and one wave input over it
//     (AlsaWaveIn, platform/wavein) and keep both for the whole run. The
//     window holds one MeterCapture, sets Host (itself), WaveIn, MSMode (its
//     own flag) and MsixFlag (&::MsixFlag from the settings store), and at
//     the end of FormCreate, after the settings are loaded, calls
//     OpenWaveInput. The settings dialog must exist before the first
//     notification runs, that is before the event loop first waits.
//   - Notifications need no routing: OpenWaveInput registers WimData as
//     the input's callback, which the input calls from whichever loop the
//     thread runs at the moment (the dialog's modal loop included).
//   - Every close request (the window manager's close, SIGTERM/SIGINT/SIGHUP
//     through the self-pipe, Host->Close() at the end of the drain) calls
//     FormCloseQuery; the window closes (FormClose, end of the event loop)
//     only when CanClose comes back true.
//   - The MeterCapture must outlive the open device: the callback refers
//     to it until the drain has closed the device.
//   - LeftLevel and RightLevel are the needle readings the window paints.
//   - Host->EndProgram ends the process; Host->ShowErrorBox runs a modal
//     loop, during which later notifications are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "meter/meter_host.h"
#include "metering/ballistics.h"
#include "meter/wave_in.h"

inline constexpr std::string_view WaveErrorCaption = " Peak Programme Meter Error";

struct MeterCapture {
  // Set by the meter window before OpenWaveInput; read on every pass.
  MeterHost* Host = nullptr;
  WaveInInterface* WaveIn = nullptr;
  const bool* MSMode = nullptr;    // the dials show M and S
  const bool* MsixFlag = nullptr;  // the M-S law: M = (A+B) - 6dB when true

  // The needle readings, 1 ... 255 once a buffer has been handled.
  MeterReading LeftLevel = 0;
  MeterReading RightLevel = 0;
  // The cell holding the device handle; null before the open and after the
  // close. Null tells the close query that there is no device to stop.
  std::unique_ptr<HWAVEIN> WaveInHandle;
  // Set by the first close request: returned buffers are no longer replaced.
  bool Stopping = false;
  // Set once the device has been closed: the next close request is granted.
  bool CloseAllowed = false;
  // Buffers handed to the device whose notification has not been handled.
  int32_t BuffersQueued = 0;
  // An error box is up: the program is ending and notifications are dropped.
  bool ErrorShown = false;
};

// Opens device 0 for 48 000 frames/s, 16-bit, 2 channels, queues three
// buffers and starts recording. On any failure the error box is shown and
// the program ends with status 1.
void OpenWaveInput(MeterCapture& capture);

// Allocates one cleared capture buffer, prepares it and adds it to the
// device, then counts it in BuffersQueued.
void QueueCaptureBuffer(MeterCapture& capture, std::string_view prepareFailureText,
                        std::string_view addFailureText);

// When code is not 0: the error box with text, then the end of the program
// with status 1. Nothing more is done to the device.
void HaltOnWaveError(MeterCapture& capture, MMRESULT code, std::string_view text);

// Reads the settings dialog's calibration field, colours it and sets the
// headroom caption. A text that is not a usable calibration gives 0 and a
// red field, and the caption is left as it was.
double FetchCalibration(MeterHost& host);

// One pass of the buffer cycle for a buffer the device has handed back; the
// buffer is freed here.
void WimData(MeterCapture& capture, WAVEHDR* lParam);

// The meter window's close query: the first request stops the device and
// is refused; the close that ends the drain is granted. A window whose
// device was never opened may close at once.
void FormCloseQuery(MeterCapture& capture, bool& CanClose);
