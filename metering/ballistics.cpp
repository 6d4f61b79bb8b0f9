/*
 * Per-buffer needle and lamp steps; both functions update the caller's state in place, so each
 * must be called once per buffer.
 */
#include "metering/ballistics.h"

namespace {

void DecideLamp(Lamp lamp, int32_t peak, int32_t& hold, LampRequests& out) {
  if (peak > OverloadThreshold) {
    out.requests[out.count++] = {lamp, true};
    hold = OverloadHoldCount;
    return;
  }
  // Counted down even when the other lamp just overloaded: an overload on A (hold 30) is followed
  // by B's decision, leaving 29.
  if (hold > 0) --hold;
  if (hold < 1) out.requests[out.count++] = {lamp, false};
}

void Follow(ScaleUnit target, MeterReading& level) {
  if (target >= level)
    level = target;
  else
    level -= FallStep;
}

}  // namespace

LampRequests UpdateOverloadLamps(const BlockPeaks& peaks, int32_t& hold) {
  LampRequests out;
  DecideLamp(Lamp::A, peaks.PeakA, hold, out);
  DecideLamp(Lamp::B, peaks.PeakB, hold, out);
  return out;
}

void UpdateNeedles(ScaleUnit leftTarget, ScaleUnit rightTarget, MeterReading& LeftLevel,
                   MeterReading& RightLevel) {
  Follow(leftTarget, LeftLevel);
  Follow(rightTarget, RightLevel);
  // The clamp follows the fall, so a reading at 1 stays at 1.
  if (LeftLevel < 1) LeftLevel = 1;
  if (RightLevel < 1) RightLevel = 1;
  if (LeftLevel > 255) LeftLevel = 255;
  if (RightLevel > 255) RightLevel = 255;
}
