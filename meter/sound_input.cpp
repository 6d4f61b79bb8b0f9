#include "meter/sound_input.h"

#include <memory>

namespace {

// 48 000 frames per second, 16-bit signed, two channels.
constexpr WAVEFORMATEX CaptureFormat{
    .wFormatTag = WAVE_FORMAT_PCM,
    .nChannels = 2,
    .nSamplesPerSec = 48000,
    .nAvgBytesPerSec = 192000,
    .nBlockAlign = 4,
    .wBitsPerSample = 16,
    .cbSize = 0,
};

}  // namespace

void HaltOnWaveError(MeterCapture& capture, MMRESULT code, std::string_view text) {
  if (code == MMSYSERR_NOERROR) return;
  capture.ErrorShown = true;
  capture.Host->ShowErrorBox(text, WaveErrorCaption);
  capture.Host->EndProgram(1);
}

void QueueCaptureBuffer(MeterCapture& capture, std::string_view prepareFailureText,
                        std::string_view addFailureText) {
  // Cleared, so that the part of a buffer a reset hands back unfilled reads
  // as silence.
  auto data = std::make_unique<char[]>(BytesPerBuffer);
  auto header = std::make_unique<WAVEHDR>();
  header->lpData = data.get();
  header->dwBufferLength = BytesPerBuffer;
  header->dwBytesRecorded = 0;
  header->dwUser = 0;
  header->dwFlags = 0;
  header->dwLoops = 0;
  HWAVEIN device = *capture.WaveInHandle;
  HaltOnWaveError(capture,
                  capture.WaveIn->waveInPrepareHeader(device, header.get(), sizeof(WAVEHDR)),
                  prepareFailureText);
  HaltOnWaveError(capture, capture.WaveIn->waveInAddBuffer(device, header.get(), sizeof(WAVEHDR)),
                  addFailureText);
  // The device has the buffer now, until its notification.
  data.release();
  header.release();
  capture.BuffersQueued += 1;
}

void OpenWaveInput(MeterCapture& capture) {
  const WAVEFORMATEX format = CaptureFormat;
  if (capture.WaveIn->waveInOpen(nullptr, 0, &format, {}, WAVE_FORMAT_QUERY) == WAVERR_BADFORMAT)
    HaltOnWaveError(capture, WAVERR_BADFORMAT,
                    "WaveInOpen Error. Your soundcard may not be suitable for this program or "
                    "there may be a hardware problem.");

  capture.WaveInHandle = std::make_unique<HWAVEIN>(nullptr);
  HaltOnWaveError(capture,
                  capture.WaveIn->waveInOpen(
                      capture.WaveInHandle.get(), 0, &format,
                      [&capture](HWAVEIN, WAVEHDR* header) { WimData(capture, header); },
                      CALLBACK_WINDOW),
                  "WaveInOpen Error. Soundcard input channel may be in use by another program.");

  capture.BuffersQueued = 0;
  for (int i = 0; i < 3; ++i) QueueCaptureBuffer(capture, "InPrepare error", "Add buffer error");
  HaltOnWaveError(capture, capture.WaveIn->waveInStart(*capture.WaveInHandle), "Start error");
  capture.Stopping = false;
  capture.CloseAllowed = false;
}
