#include "tools/analyse/block_scan.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <thread>

namespace {

// Buffers read in one call: few calls into libsndfile and the kernel, the
// samples still in the second-level cache (150 KB), and a whole number of
// the block analysis's sixteen buffers side by side.
constexpr sf_count_t BuffersPerRead = 64;
// A part smaller than this is not worth a thread of its own (about 13 s).
constexpr sf_count_t LeastBuffersPerPart = 1024;

struct Part {
  sf_count_t firstBuffer = 0;
  sf_count_t buffers = 0;  // as the header's length gives it
  std::vector<BlockPeaks> peaks;
  sf_count_t frames = 0;
  std::string readError;
  uint64_t nonNumbers = 0;
  bool readable = true;  // false: the part's own reader could not open or seek
};

// Reads up to `buffers` buffers from the file's position on, appending each
// one's peaks.
void ScanPart(SoundFile& file, sf_count_t buffers, ChannelMode mode, Part& part) {
  const uint64_t nonNumbersBefore = file.NonNumbers();
  std::vector<int16_t> samples(2 * FramesPerBuffer * BuffersPerRead);
  CaptureBytes capture;
  part.peaks.reserve(static_cast<size_t>(std::min<sf_count_t>(buffers, 1 << 20)));
  for (sf_count_t left = buffers; left > 0;) {
    const sf_count_t wanted = std::min(left, BuffersPerRead);
    const sf_count_t got = file.Read(std::span(samples.data(), 2 * FramesPerBuffer * wanted));
    part.frames += got;
    const size_t whole = static_cast<size_t>(got / FramesPerBuffer);
    const size_t first = part.peaks.size();
    part.peaks.resize(first + whole);
    if constexpr (std::endian::native == std::endian::little) {
      // The samples as read are the capture buffers' bytes.
      AnalyseBlocks(std::span(reinterpret_cast<const uint8_t*>(samples.data()), whole * BytesPerBuffer),
                    mode, std::span(part.peaks).subspan(first));
    } else {
      for (size_t i = 0; i < whole; ++i) {
        part.peaks[first + i] = AnalyseBlock(capture.Of(samples.data() + 2 * FramesPerBuffer * i, FramesPerBuffer), mode);
      }
    }
    if (const sf_count_t rest = got % FramesPerBuffer; rest > 0) {
      part.peaks.push_back(AnalyseBlock(capture.Of(samples.data() + 2 * FramesPerBuffer * whole, rest), mode));
    }
    if (got < wanted * FramesPerBuffer) break;
    left -= wanted;
  }
  part.readError = file.ReadError();
  part.nonNumbers = file.NonNumbers() - nonNumbersBefore;
}

ScannedRecording ScanWhole(SoundFile& file, ChannelMode mode) {
  Part whole;
  ScanPart(file, std::numeric_limits<sf_count_t>::max(), mode, whole);
  return {std::move(whole.peaks), whole.frames, std::move(whole.readError), whole.nonNumbers};
}

}  // namespace

ScannedRecording ScanBlockPeaks(SoundFile& file, const std::string& path, ChannelMode mode,
                                int threads) {
  if (path == "-" || threads < 2 || !file.CanBeSplit()) return ScanWhole(file, mode);
  const sf_count_t buffers = (file.DeclaredFrames() + FramesPerBuffer - 1) / FramesPerBuffer;
  const sf_count_t partCount =
      std::clamp<sf_count_t>(buffers / LeastBuffersPerPart, 1, threads);
  if (partCount < 2) return ScanWhole(file, mode);

  std::vector<Part> parts(static_cast<size_t>(partCount));
  for (sf_count_t i = 0; i < partCount; ++i) {
    parts[i].firstBuffer = buffers * i / partCount;
    parts[i].buffers = buffers * (i + 1) / partCount - parts[i].firstBuffer;
  }
  {
    std::vector<std::jthread> readers;
    for (size_t i = 1; i < parts.size(); ++i) {
      readers.emplace_back([&file, &path, mode, &part = parts[i]] {
        SoundFile own(path, file.OpenLock());
        if (!own.IsOpen() || !own.Seek(part.firstBuffer * FramesPerBuffer)) {
          part.readable = false;
          return;
        }
        ScanPart(own, part.buffers, mode, part);
      });
    }
    ScanPart(file, parts[0].buffers, mode, parts[0]);
  }
  // A part whose own reader failed (the file replaced meanwhile, say): the
  // whole file once more, from the first reader.
  for (const Part& part : parts) {
    if (!part.readable) {
      if (!file.Seek(0)) return {{}, 0, file.Name() + " could not be read again from its start", 0};
      return ScanWhole(file, mode);
    }
  }

  ScannedRecording recording;
  size_t read = 0;
  for (const Part& part : parts) read += part.peaks.size();
  recording.peaks.reserve(read);
  for (Part& part : parts) {
    recording.peaks.insert(recording.peaks.end(), part.peaks.begin(), part.peaks.end());
    recording.frames += part.frames;
    recording.nonNumbers += part.nonNumbers;
    if (!part.readError.empty()) {
      recording.readError = std::move(part.readError);
      break;
    }
    // The file ends inside this part, before where its header said.
    if (part.frames < part.buffers * FramesPerBuffer) break;
  }
  return recording;
}
