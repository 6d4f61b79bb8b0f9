// A wave input that counts what happened to the sound on its way in, for
// benchmarks and soak runs (the meter writes the counters at close when
// QUORVEL_INPUT_STATS names a file).
#pragma once

#include <cstdint>

#include "meter/wave_in.h"

struct WaveInCounters {
  uint64_t BuffersFilled = 0;        // buffers handed back full (not by a reset)
  uint64_t Overruns = 0;             // times the input overflowed and sound was lost
  uint64_t MostFramesHeld = 0;       // the most sound found waiting in the input at a read
  uint64_t ArrivedWithNoBuffer = 0;  // times sound was there with no buffer queued (it waited)
};

class CountingWaveIn : public wave::WaveInInterface {
 public:
  // Summed over every device opened through this interface.
  virtual WaveInCounters Counters() const = 0;
};
