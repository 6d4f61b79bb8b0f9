// Needle ballistics and overload hold: instant rise, a fall of one scale
// unit per buffer, and two overload lamps on one shared hold counter.
#pragma once

#include <cstdint>

#include "metering/block_analysis.h"
#include "metering/scale_law.h"

// A needle position in scale units; 1 ... 255 once a buffer has been handled.
using MeterReading = int32_t;

inline constexpr int32_t OverloadThreshold = 27520;  // a peak above it overloads
// The value an overload sets the shared hold counter to. Both lamps' decisions
// count it down, two steps a buffer, so the lamps go dark 15 buffers
// (187.5 ms) after the buffer of the last overload.
inline constexpr int32_t OverloadHoldCount = 30;

// Scale units a reading falls per buffer.
inline constexpr int32_t FallStep = 1;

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

// Decides lamp A with PeakA, then lamp B with PeakB, on the one hold
// counter that both lamps share: each decision that finds no overload counts
// it down by one, and a lamp goes dark once it has reached 0.
LampRequests UpdateOverloadLamps(const BlockPeaks& peaks, int32_t& hold);

// Rises at once to a target at or above the reading, else falls by FallStep;
// the readings are then held within 1 ... 255.
void UpdateNeedles(ScaleUnit leftTarget, ScaleUnit rightTarget, MeterReading& LeftLevel,
                   MeterReading& RightLevel);
