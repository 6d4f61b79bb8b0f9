#include "meter/sound_input.h"

#include <exception>
#include <memory>

using namespace wave;

void SoundInput::HaltOnWaveError(MMRESULT code, std::string_view text) {
  if (code == MMSYSERR_NOERROR) return;
  errorShown_ = true;
  client_.HaltWithError(text, WaveErrorCaption);
}

void SoundInput::QueueCaptureBuffer(std::string_view prepareFailureText, std::string_view addFailureText) {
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
  HWAVEIN device = *waveInHandle_;
  HaltOnWaveError(waveIn_.waveInPrepareHeader(device, header.get(), sizeof(WAVEHDR)), prepareFailureText);
  HaltOnWaveError(waveIn_.waveInAddBuffer(device, header.get(), sizeof(WAVEHDR)), addFailureText);
  // The device has the buffer now, until it hands it back.
  data.release();
  header.release();  // NOLINT(bugprone-unused-return-value): the device holds it, as above
  buffersQueued_ += 1;
}

void SoundInput::OpenWaveInput() {
  const WAVEFORMATEX format = MeterCaptureFormat;
  if (waveIn_.waveInOpen(nullptr, 0, &format, {}, WAVE_FORMAT_QUERY) == WAVERR_BADFORMAT)
    HaltOnWaveError(WAVERR_BADFORMAT,
                    "WaveInOpen Error. Your soundcard may not be suitable for this program or "
                    "there may be a hardware problem.");

  waveInHandle_ = std::make_unique<HWAVEIN>(nullptr);
  HaltOnWaveError(waveIn_.waveInOpen(
                      waveInHandle_.get(), 0, &format,
                      [this](HWAVEIN, WAVEHDR* header) { HandleReturnedBuffer(header); }, CALLBACK_WINDOW),
                  "WaveInOpen Error. Soundcard input channel may be in use by another program.");

  buffersQueued_ = 0;
  for (int i = 0; i < 3; ++i) QueueCaptureBuffer("InPrepare error", "Add buffer error");
  HaltOnWaveError(waveIn_.waveInStart(*waveInHandle_), "Start error");
  stopping_ = false;
  closeAllowed_ = false;
}

void SoundInput::HandleReturnedBuffer(WAVEHDR* header) {
  // The buffer's trip ends here, whatever happens in this pass.
  std::unique_ptr<WAVEHDR> ownedHeader(header);
  std::unique_ptr<char[]> data(header->lpData);
  // One failure shows one box: once it is up, nothing more is measured or
  // queued. A buffer with no device open is not expected either.
  if (errorShown_ || !waveInHandle_) return;

  buffersQueued_ -= 1;
  HaltOnWaveError(waveIn_.waveInUnprepareHeader(*waveInHandle_, header, sizeof(WAVEHDR)), "In-UnPrepare error");

  // A failure while measuring or drawing ends the pass early, but the
  // buffer is still freed, replaced and counted, so that the pool stays at
  // three and the close handshake still completes. Always the fixed span,
  // also when a reset handed the buffer back partly filled.
  try {
    client_.MeasureAndShow(
        std::span<const uint8_t, BytesPerBuffer>(reinterpret_cast<const uint8_t*>(data.get()), BytesPerBuffer));
  } catch (const std::exception&) {
  }
  data.reset();
  ownedHeader.reset();

  if (!stopping_) QueueCaptureBuffer("In Prepare error 2", "Add buffer error 2");

  if (buffersQueued_ == 0) {
    waveIn_.waveInClose(*waveInHandle_);
    waveInHandle_.reset();
    closeAllowed_ = true;
    client_.InputClosed();
  }
}

bool SoundInput::CloseQuery() {
  if (waveInHandle_) waveIn_.waveInReset(*waveInHandle_);
  stopping_ = true;
  // With no device there is nothing to drain and no buffer will come back
  // to grant a later request.
  return closeAllowed_ || !waveInHandle_;
}
