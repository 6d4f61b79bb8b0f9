/*
 * Converts between scale units and dial marks by placing a reading's angle between the angles of
 * neighbouring mark ticks. It also keeps ProgrammeSummary's running figures as readings arrive.
 * The constructor turns the limit mark into a whole reading once, so each buffer's check is an
 * integer comparison. Add is called once per buffer in order, since buffers_ is the index stamped
 * on highests and lightings. Finish is called after the last buffer.
 */
#include "tools/analyse/programme_summary.h"

#include <algorithm>
#include <cmath>

#include "face/dial_geometry.h"

namespace {

// The angle of the tick of mark k (0: the scale's start, 1 ... 7 the marks).
double MarkAngle(int k) { return DialAngle(ScaleMarks[static_cast<size_t>(k)]); }

// Marks are compared with readings to well inside a millionth of a unit.
constexpr double Tolerance = 1e-9;

}  // namespace

double MarkOfReading(double reading) {
  const double angle = DialAngle(reading);
  int upper = 1;
  while (upper < 7 && angle > MarkAngle(upper)) ++upper;
  const double below = MarkAngle(upper - 1);
  return (upper - 1) + (angle - below) / (MarkAngle(upper) - below);
}

double ReadingOfMark(double mark) {
  // ceil picks the segment the mark ends in, and the clamp sends marks below 1 to the 0–1 segment
  // and above 7 to the 6–7 one.
  const int upper = std::clamp(static_cast<int>(std::ceil(mark)), 1, 7);
  const double below = MarkAngle(upper - 1);
  const double angle = below + (mark - (upper - 1)) * (MarkAngle(upper) - below);
  return (angle + AngleOffset) * UnitsPerDegree;  // DialAngle turned round
}

ProgrammeSummary::ProgrammeSummary(const Limit& limit) : limit_(limit) {
  if (limit_.mark) {
    // The tolerance keeps a mark whose reading computes a hair under a whole number N from
    // dropping N out of the passing range.
    highestPassingReading_ =
        static_cast<MeterReading>(std::floor(ReadingOfMark(*limit_.mark) + Tolerance));
  }
}

void ProgrammeSummary::Add(const BufferReading& reading) {
  Follow(reading.left, left_);
  Follow(reading.right, right_);
  Follow(reading.lamps, Lamp::A, lampA_);
  Follow(reading.lamps, Lamp::B, lampB_);
  ++buffers_;
}

void ProgrammeSummary::Follow(MeterReading reading, NeedleSummary& needle) const {
  if (reading > needle.highest) {
    needle.highest = reading;
    // This is updated only on a strict rise, so an equal later peak keeps the first buffer.
    needle.highestBuffer = buffers_;
  }
  if (reading > highestPassingReading_) ++needle.buffersAboveLimit;
}

void ProgrammeSummary::Follow(const LampRequests& requests, Lamp lamp, LampSummary& summary) {
  for (const LampRequest& request : requests) {
    // Requests that repeat the lamp's state are skipped, so a put-out always follows a lighting
    // that was pushed.
    if (request.lamp != lamp || request.lit == summary.litAtEnd) continue;
    if (request.lit) {
      summary.lightings.push_back({buffers_, 0});
    } else {
      // The count runs up to, not including, the buffer that put the lamp out: lit at 10 and out
      // at 14 gives 4.
      summary.lightings.back().buffers = buffers_ - summary.lightings.back().startBuffer;
    }
    summary.litAtEnd = request.lit;
  }
}

void ProgrammeSummary::Finish() {
  for (LampSummary* lamp : {&lampA_, &lampB_}) {
    if (lamp->litAtEnd) lamp->lightings.back().buffers = buffers_ - lamp->lightings.back().startBuffer;
  }
}

bool ProgrammeSummary::PassesMark() const {
  return left_.highest <= highestPassingReading_ && right_.highest <= highestPassingReading_;
}

bool ProgrammeSummary::PassesOverload() const {
  return !(limit_.overloadFails && (!lampA_.lightings.empty() || !lampB_.lightings.empty()));
}
