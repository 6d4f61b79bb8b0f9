// What every Linux wave input tells beyond the wave-input calls: why its
// last open failed, in words for the user, and what happened to the sound
// on its way in (for benchmarks and soak runs: the meter writes the counters
// at close when QUORVEL_INPUT_STATS names a file).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "meter/wave_in.h"

struct WaveInCounters {
  uint64_t BuffersFilled = 0;        // buffers handed back full (not by a reset)
  uint64_t Overruns = 0;             // times the input overflowed and sound was lost
  uint64_t MostFramesHeld = 0;       // the most sound found waiting in the input at a read
  uint64_t ArrivedWithNoBuffer = 0;  // times sound was there with no buffer queued (it waited)
};

// Why an open failed.
struct OpenFailure {
  // For the user, a clause that names what was asked for and what answered
  // ("no sound source is named \"x\""); the program writes it on standard
  // error beside the open's error box.
  std::string reason;
  // Nothing answers for this way in at all (no sound server): the meter may
  // try the next one. An input that is there but fails is not this.
  bool nothingThere = false;
  // What was asked for does not exist where it was looked for (no source,
  // PCM or port of that name): when the user named it, a mistake to say at
  // once rather than a failure to wait out.
  bool noSuchInput = false;
};

// What an open that waits for a sound server watches besides: the thread
// runs no event loop meanwhile, so a request that cannot wait (a close) is
// taken from here. `readable` becomes readable when one comes (-1: there is
// none to watch); `honour` is called then and may end the program; if it
// returns, the open gives up.
struct OpenInterruption {
  int readable = -1;
  std::function<void()> honour;
};

class LinuxWaveIn : public wave::WaveInInterface {
 public:
  // Summed over every device opened through this interface.
  virtual WaveInCounters Counters() const = 0;
  // Why the last real open (not a query) that failed did; left as it was by
  // a successful open.
  virtual const OpenFailure& LastOpenFailure() const = 0;
};
