// Needle ballistics and overload hold: instant rise, a fall of one scale
// unit per buffer, and two overload lamps on one shared hold counter.
#pragma once

#include <cstdint>

#include "metering/block_analysis.h"
#include "metering/scale_law.h"

// A needle position in scale units; 1 ... 255 once a buffer has been handled.
using MeterReading = int32_t;

inline constexpr int32_t OverloadThreshold = 27520;  // a peak above it overloads
inline constexpr int32_t OverloadHoldBuffers = 30;

// Buffers that the lamps stay lit after an overload; shared by both lamps.
extern int32_t OverloadHold;
// Scale units a reading falls per buffer; set to 1 before every use.
extern int32_t FallStep;

enum class Lamp { A, B };

struct LampRequest {
  Lamp lamp;
  bool lit;
  friend bool operator==(const LampRequest&, const LampRequest&) = default;
};

// Zero to two requests, lamp A's first.
struct LampRequests {
  int count = 0;
  LampRequest requests[2]{};
  const LampRequest* begin() const { return requests; }
  const LampRequest* end() const { return requests + count; }
};

// Decides lamp A with PeakA, then lamp B with PeakB, on the one counter.
LampRequests UpdateOverloadLamps(const BlockPeaks& peaks, int32_t& hold = OverloadHold);

// Rises at once to a target at or above the reading, else falls by FallStep;
// the readings are then held within 1 ... 255.
void UpdateNeedles(ScaleUnit leftTarget, ScaleUnit rightTarget, MeterReading& LeftLevel,
                   MeterReading& RightLevel);
