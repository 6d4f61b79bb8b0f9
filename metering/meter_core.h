// The meter's per-buffer sequence: one capture buffer and the calibration
// in, the needle readings and the overload lamp requests out. It keeps what
// lasts from buffer to buffer: the scale table, the shared overload hold
// and the two readings. The meter window, quorvel-analyse and the
// benchmarks all measure through it.
#pragma once

#include <cstdint>
#include <span>

#include "metering/ballistics.h"
#include "metering/block_analysis.h"
#include "metering/scale_law.h"

// What one buffer gave, in the order the meter works it out.
struct BufferReading {
  PeakDivisor divisor = 1;
  BlockPeaks peaks;
  LampRequests lamps;  // lamp A's first
  ScaleUnit targetA = 0;
  ScaleUnit targetB = 0;
  MeterReading left = 0;  // the readings after this buffer
  MeterReading right = 0;
};

class MeterCore {
 public:
  // Fills the scale table; until the first call every lookup gives 0, and
  // the readings stay at 1.
  void BuildScaleTable() { ::BuildScaleTable(scaleTable_); }
  // Both readings to 0, as when the meter window is created.
  void ResetReadings() { leftLevel_ = rightLevel_ = 0; }

  // One buffer at calibration C (dB): the divisor, the block analysis (A and
  // B, or M and S under a law, as the mode says), the lamps, the scale
  // lookups and the needle ballistics.
  BufferReading Measure(std::span<const uint8_t, BytesPerBuffer> frames, double C, ChannelMode mode);
  // The same from the block analysis on: a buffer whose peaks were already
  // worked out (AnalyseBlock keeps nothing from buffer to buffer, so a
  // recording's peaks may be worked out ahead, in any order).
  BufferReading MeasurePeaks(const BlockPeaks& peaks, double C);

  MeterReading LeftLevel() const { return leftLevel_; }
  MeterReading RightLevel() const { return rightLevel_; }
  const ScaleTableSlots& ScaleTable() const { return scaleTable_; }

 private:
  ScaleTableSlots scaleTable_{};
  // The divisor of the last calibration: the same C gives the same divisor,
  // and the calibration seldom changes between buffers.
  double divisorC_ = 0.0;
  PeakDivisor divisor_ = ComputePeakDivisor(0.0);
  int32_t overloadHold_ = 0;
  MeterReading leftLevel_ = 0;
  MeterReading rightLevel_ = 0;
};
