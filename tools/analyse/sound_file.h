// Reading a recording for the analyser: opened through libsndfile, checked
// for the meter's two channels, read as signed 16-bit frames and handed to
// the block analysis as the capture buffer's bytes. It also tells what the
// file says about itself: its rate, its length and, for a broadcast wave, the
// time of day its first sample belongs to.
#pragma once

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "metering/block_analysis.h"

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
  // The frames the header declares; 0 or SF_COUNT_MAX when the length is not
  // known ahead (a stream).
  sf_count_t DeclaredFrames() const { return info_.frames; }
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
  // whole frames read, fewer than asked only at the file's end.
  sf_count_t Read(std::span<int16_t> frames);
  // After the reading: "" or why the file could not be read to its end.
  std::string ReadError() const;
  // After the reading, given the frames it gave: "" or a one-line warning
  // that the file held less sound than its header declares.
  std::string LengthWarning(sf_count_t framesRead) const;

 private:
  std::mutex& openLock_;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  std::string name_;
  std::string error_;
  std::optional<uint64_t> timeReference_;
  // libsndfile's note that the sound data is shorter than the header says.
  std::string dataLengthNote_;
};

// One buffer's frames as the capture buffer's bytes (16-bit little-endian,
// A then B; frames past the given count are silence). A whole buffer on a
// little-endian machine is seen where it lies; anything else is copied.
class CaptureBytes {
 public:
  std::span<const uint8_t, BytesPerBuffer> Of(const int16_t* frames, sf_count_t count);

 private:
  alignas(16) std::array<uint8_t, BytesPerBuffer> packed_{};
};
