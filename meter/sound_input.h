// The meter's sound input: opening wave-input device 0 with three queued
// capture buffers, the cycle that hands each returned buffer to the meter
// and queues its replacement, and the close handshake that stops recording
// in order before the meter window may close.
//
// Every call runs on the user-interface thread; returned buffers arrive
// there too, from whichever loop it runs at the time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "meter/wave_in.h"
#include "metering/block_analysis.h"

inline constexpr std::string_view WaveErrorCaption = " Peak Programme Meter Error";

// What the sound input asks of the meter that owns it.
class SoundInputClient {
 public:
  virtual ~SoundInputClient() = default;
  // A returned buffer, between its unprepare and its replacement: measure
  // it and show the result. The frames are valid for the call only; an
  // exception ends this buffer's showing, never the cycle.
  virtual void MeasureAndShow(std::span<const uint8_t, BytesPerBuffer> frames) = 0;
  // The drain is over and the device closed: ask for the close again.
  virtual void InputClosed() = 0;
  // A wave-input call failed: the error box with the text and caption, then
  // the end of the program with status 1.
  [[noreturn]] virtual void HaltWithError(std::string_view text, std::string_view caption) = 0;
};

class SoundInput {
 public:
  // Both must outlive the open device.
  SoundInput(wave::WaveInInterface& waveIn, SoundInputClient& client) : waveIn_(waveIn), client_(client) {}

  // Opens device 0 for 48 000 frames/s, 16-bit, 2 channels, queues three
  // buffers and starts recording. On any failure the error box is shown and
  // the program ends with status 1.
  void OpenWaveInput();

  // Allocates one cleared capture buffer, prepares it and adds it to the
  // device, then counts it as queued.
  void QueueCaptureBuffer(std::string_view prepareFailureText, std::string_view addFailureText);

  // When code is not 0: the error box with text, then the end of the
  // program with status 1. Nothing more is done to the device.
  void HaltOnWaveError(wave::MMRESULT code, std::string_view text);

  // One pass of the cycle for a buffer the device has handed back: the
  // buffer is unprepared, measured and shown, freed, and (unless stopping)
  // replaced; the last buffer of a drain closes the device.
  void HandleReturnedBuffer(wave::WAVEHDR* header);

  // The meter window's close query: the first request stops the device and
  // is refused; the request that follows the drain is granted. A window
  // whose device was never opened may close at once.
  bool CloseQuery();

  bool DeviceOpen() const { return static_cast<bool>(waveInHandle_); }
  bool Stopping() const { return stopping_; }
  bool CloseAllowed() const { return closeAllowed_; }
  // A wave-input call has failed and its error box is up: the program is
  // ending, and returned buffers are dropped.
  bool ErrorShown() const { return errorShown_; }
  // Buffers handed to the device whose return has not been handled.
  int32_t BuffersQueued() const { return buffersQueued_; }

 private:
  wave::WaveInInterface& waveIn_;
  SoundInputClient& client_;
  // The cell holding the device handle; null before the open and after the
  // close.
  std::unique_ptr<wave::HWAVEIN> waveInHandle_;
  bool stopping_ = false;      // returned buffers are no longer replaced
  bool closeAllowed_ = false;  // the device is closed: the next close request is granted
  int32_t buffersQueued_ = 0;
  bool errorShown_ = false;    // an error box is up: the program is ending
};
