// What a person checking a programme asks of the meter's readings: how high
// each needle went and in which buffer first, when and how long each
// overload lamp lit, how long each needle stood above a limit mark, and
// whether the programme passes that limit. Fed the meter's reading of one
// buffer after another; plain arithmetic, nothing allocated per buffer (a
// lamp's list of lightings grows only when it lights).
#pragma once

#include <optional>
#include <vector>

#include "metering/meter_core.h"

// The mark a needle at `reading` scale units points at, as the dial draws
// the marks: its angle placed between the angles of the neighbouring marks'
// ticks. Below mark 1 the scale's start tick counts as mark 0; above mark 7
// the spacing of marks 6 and 7 goes on to the scale's end (255 reads 7.5).
double MarkOfReading(double reading);
// The scale units of a mark (the inverse of MarkOfReading).
double ReadingOfMark(double mark);

// What makes a programme fail.
struct Limit {
  std::optional<double> mark;  // a needle above this mark fails
  bool overloadFails = false;  // a lit overload lamp fails
};

struct NeedleSummary {
  MeterReading highest = 0;
  long highestBuffer = -1;  // the first buffer that showed `highest`
  long buffersAboveLimit = 0;
};

// One time a lamp lit: from the buffer that lit it for `buffers` buffers (to
// the buffer that put it out, or to the end of the programme).
struct LampLighting {
  long startBuffer = 0;
  long buffers = 0;
};

struct LampSummary {
  std::vector<LampLighting> lightings;
  bool litAtEnd = false;
};

class ProgrammeSummary {
 public:
  explicit ProgrammeSummary(const Limit& limit);

  // The next buffer's reading, in order.
  void Add(const BufferReading& reading);
  // After the last buffer: a lamp still lit is counted up to the end.
  void Finish();

  long Buffers() const { return buffers_; }
  const Limit& TheLimit() const { return limit_; }
  const NeedleSummary& Left() const { return left_; }
  const NeedleSummary& Right() const { return right_; }
  const LampSummary& LampA() const { return lampA_; }
  const LampSummary& LampB() const { return lampB_; }
  // False when a needle went above the limit mark or, if that fails too, a
  // lamp lit.
  bool Passes() const { return PassesMark() && PassesOverload(); }
  // Each of those on its own.
  bool PassesMark() const;
  bool PassesOverload() const;

 private:
  void Follow(MeterReading reading, NeedleSummary& needle) const;
  void Follow(const LampRequests& requests, Lamp lamp, LampSummary& summary);

  Limit limit_;
  // The highest reading at or below the limit mark; 255 without a mark.
  MeterReading highestPassingReading_ = 255;
  long buffers_ = 0;
  NeedleSummary left_;
  NeedleSummary right_;
  LampSummary lampA_;
  LampSummary lampB_;
};
