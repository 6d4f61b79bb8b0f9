/*
 * Carries one buffer through the meter: block analysis, divisor, overload lamps, scale lookups,
 * then needle ballistics, which update the readings MeterCore keeps between buffers.
 */
#include "metering/meter_core.h"

BufferReading MeterCore::Measure(std::span<const uint8_t, BytesPerBuffer> frames, double C, ChannelMode mode) {
  return MeasurePeaks(AnalyseBlock(frames, mode), C);
}

BufferReading MeterCore::MeasurePeaks(const BlockPeaks& peaks, double C) {
  BufferReading r;
  // Recomputed only when C changes; the starting C of 0 already matches divisor_.
  if (C != divisorC_) {
    divisorC_ = C;
    divisor_ = ComputePeakDivisor(C);
  }
  r.divisor = divisor_;
  r.peaks = peaks;
  r.lamps = UpdateOverloadLamps(r.peaks, overloadHold_);
  r.targetA = LookupScale(r.peaks.PeakA, r.divisor, scaleTable_);
  r.targetB = LookupScale(r.peaks.PeakB, r.divisor, scaleTable_);
  UpdateNeedles(r.targetA, r.targetB, leftLevel_, rightLevel_);
  r.left = leftLevel_;
  r.right = rightLevel_;
  return r;
}
