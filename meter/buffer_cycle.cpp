#include <exception>
#include <memory>
#include <span>

#include "meter/sound_input.h"
#include "metering/block_analysis.h"
#include "metering/calibration.h"
#include "metering/scale_law.h"
#include "platform/linux/user_locale.h"

namespace {

constexpr int LampAX = 200;  // left dial
constexpr int LampBX = 420;  // right dial

bool Flag(const bool* flag) { return flag != nullptr && *flag; }

}  // namespace

double FetchCalibration(MeterHost& host) {
  try {
    host.SetCalibrationFieldColour(FieldColour::Window);
    const std::string text = host.CalibrationFieldText();
    if (const auto C = ParseCalibration(text, UserDecimalSeparator())) {
      host.SetHeadroomCaption(HeadroomText(*C, UserDecimalSeparator()));
      return *C;
    }
  } catch (const std::exception&) {
    // Treated like a text that is not a number.
  }
  host.SetCalibrationFieldColour(FieldColour::Red);
  return 0.0;
}

void WimData(MeterCapture& capture, WAVEHDR* lParam) {
  // The buffer's trip ends here, whatever happens in this pass.
  std::unique_ptr<WAVEHDR> header(lParam);
  std::unique_ptr<char[]> data(lParam->lpData);
  // One failure shows one box: once it is up, nothing more is measured or
  // queued. A notification with no device open is not expected either.
  if (capture.ErrorShown || !capture.WaveInHandle) return;

  capture.BuffersQueued -= 1;
  HaltOnWaveError(capture,
                  capture.WaveIn->waveInUnprepareHeader(*capture.WaveInHandle, header.get(),
                                                        sizeof(WAVEHDR)),
                  "In-UnPrepare error");

  // A failure from here to the drawing ends the pass early, but the buffer
  // is still freed, replaced and counted, so that the pool stays at three and
  // the close handshake still completes.
  try {
    // Always the fixed span, also when a reset handed the buffer back
    // partly filled.
    const std::span<const uint8_t, BytesPerBuffer> frames(
        reinterpret_cast<const uint8_t*>(data.get()), BytesPerBuffer);
    const double C = FetchCalibration(*capture.Host);
    const PeakDivisor divisor = ComputePeakDivisor(C);
    const BlockPeaks peaks = AnalyseBlock(frames, Flag(capture.MSMode), Flag(capture.MsixFlag));
    data.reset();
    header.reset();

    for (const LampRequest& request : UpdateOverloadLamps(peaks))
      capture.Host->DrawOverloadLamp(request.lamp == Lamp::A ? LampAX : LampBX, request.lit);

    const ScaleUnit targetA = LookupScale(peaks.PeakA, divisor);
    const ScaleUnit targetB = LookupScale(peaks.PeakB, divisor);
    UpdateNeedles(targetA, targetB, capture.LeftLevel, capture.RightLevel);

    capture.Host->SetPenStyleSolid();
    capture.Host->DrawNeedles(capture.LeftLevel, capture.RightLevel);
  } catch (const std::exception&) {
  }

  if (!capture.Stopping) QueueCaptureBuffer(capture, "In Prepare error 2", "Add buffer error 2");

  if (capture.BuffersQueued == 0) {
    capture.WaveIn->waveInClose(*capture.WaveInHandle);
    capture.WaveInHandle.reset();
    capture.CloseAllowed = true;
    capture.Host->Close();
  }
}

void FormCloseQuery(MeterCapture& capture, bool& CanClose) {
  if (capture.WaveInHandle) capture.WaveIn->waveInReset(*capture.WaveInHandle);
  capture.Stopping = true;
  // With no device there is nothing to drain and no buffer will come back
  // to grant a later request.
  CanClose = capture.CloseAllowed || !capture.WaveInHandle;
}
