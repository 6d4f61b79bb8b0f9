// Reading a recording for the analyser: opened through libsndfile, checked
// for the meter's two channels, read as the meter's signed 16-bit frames
// (handed to the block analysis as the capture buffer's bytes) or as the
// file's own samples at full precision. It also tells what the file says
// about itself: its rate, its length and, for a broadcast wave, the time of
// day its first sample belongs to.
//
// The sound is read to where it really ends, whatever the header declares:
// standard input to the end of the stream, and a wave or AIFF file whose
// sound runs on past its declared length (not into more chunks) to the end
// of the file, as raw samples of the same encoding.
#pragma once

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "metering/block_analysis.h"

class StreamRest;

class SoundFile {
 public:
  // Opens a file by its path, or standard input for "-". When it cannot be
  // used (unreadable, not a sound file, not two channels), IsOpen() is false
  // and Error() says why in one line. libsndfile keeps the error of a failed
  // open in one place for the whole process: the files that threads open at
  // the same time take turns under `openLock`.
  SoundFile(const std::string& path, std::mutex& openLock);
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Error() const { return error_; }
  std::mutex& OpenLock() const { return openLock_; }
  // The path, or "standard input".
  const std::string& Name() const { return name_; }

  int SampleRate() const { return info_.samplerate; }
  // The frames to be read: what the header declares, or what a file really
  // holds where that is more; 0 or SF_COUNT_MAX when the length is not known
  // ahead (a stream).
  sf_count_t DeclaredFrames() const { return frames_; }
  // Whether parts of the file can be read independently, by several readers
  // at once, frame-exact: a seekable file of uncompressed samples or FLAC,
  // whose length is known.
  bool CanBeSplit() const;
  // Samples since midnight of the file's first sample, from a broadcast-wave
  // header that carries one.
  std::optional<uint64_t> TimeReference() const { return timeReference_; }
  // A one-line warning when the rate is not the meter's 48000, else "".
  std::string RateWarning() const;

  // Moves to a frame; false if the file cannot go there.
  bool Seek(sf_count_t frame);
  // Fills `frames` (interleaved A, B) as far as the file goes; returns the
  // whole frames read, fewer than asked only at the file's end. The meter's
  // 16-bit samples: integer samples as libsndfile gives them; floating-point
  // samples (stored so, or decoded so from a lossy codec) scaled so that 1.0
  // is full scale (32768, as a 16-bit file converted to floats reads back
  // sample for sample), those beyond full scale clipped to it, and a sample
  // that is not a number taken as full scale (see NonNumbers).
  sf_count_t Read(std::span<int16_t> frames);
  // The same frames as the file's own samples at full precision, full scale
  // at 1.0: floating-point files as they are, integer ones divided by their
  // full scale.
  sf_count_t Read(std::span<double> frames);
  // Both at once, for the meter and for the loudness: the same frames as the
  // meter's 16-bit samples into `meterFrames` and at full precision into
  // `fullFrames` (as many), each exactly as the reads above give them.
  sf_count_t Read(std::span<int16_t> meterFrames, std::span<double> fullFrames);
  // After the reading: "" or why the file could not be read to its end.
  std::string ReadError() const;
  // After the reading, given the frames it gave: "" or a one-line warning
  // that the file held less sound than its header declares, or more.
  std::string LengthWarning(sf_count_t framesRead) const;
  // The samples so far that were not numbers (NaN), read as full scale.
  uint64_t NonNumbers() const { return nonNumbers_; }

 private:
  void FollowSoundPastItsHeader(const std::string& path);
  bool OpenStreamRest();
  std::string PastHeaderWarning(sf_count_t framesRead, sf_count_t declared) const;
  template <typename Sample>
  sf_count_t ReadFrames(Sample* frames, sf_count_t wanted);

  std::mutex& openLock_;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  sf_count_t frames_ = 0;
  bool stream_ = false;
  bool floatingPoint_ = false;
  std::string name_;
  std::string error_;
  std::optional<uint64_t> timeReference_;
  // libsndfile's note that the sound data is shorter than the header says.
  std::string dataLengthNote_;
  // A file read past its declared length: the frames its header declares.
  std::optional<sf_count_t> headerFrames_;
  // Standard input after the sound its header declares, once reached; the
  // frames read before it.
  std::unique_ptr<StreamRest> rest_;
  bool restLookedFor_ = false;
  std::string restError_;  // a read error met while looking for it
  sf_count_t framesBeforeRest_ = 0;
  std::vector<double> floats_;  // floating-point samples on their way to 16 bits
  std::vector<int> integers_;   // integer samples on their way to both
  uint64_t nonNumbers_ = 0;
};

// The warning for samples that were not numbers, or "".
std::string NonNumberWarning(const std::string& name, uint64_t count);

// One buffer's frames as the capture buffer's bytes (16-bit little-endian,
// A then B; frames past the given count are silence). A whole buffer on a
// little-endian machine is seen where it lies; anything else is copied.
class CaptureBytes {
 public:
  std::span<const uint8_t, BytesPerBuffer> Of(const int16_t* frames, sf_count_t count);

 private:
  alignas(16) std::array<uint8_t, BytesPerBuffer> packed_{};
};
