#include "tools/analyse/block_scan.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <numeric>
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
  std::optional<LoudnessPart> loudness;  // when the loudness is measured
};

// Reads up to `buffers` buffers from the file's position on, appending each
// one's peaks (and measuring the same frames' loudness, at full precision).
void ScanPart(SoundFile& file, sf_count_t buffers, ChannelMode mode, Part& part) {
  const uint64_t nonNumbersBefore = file.NonNumbers();
  std::vector<int16_t> samples(2 * FramesPerBuffer * BuffersPerRead);
  std::vector<double> fullSamples(part.loudness ? samples.size() : 0);
  CaptureBytes capture;
  part.peaks.reserve(static_cast<size_t>(std::min<sf_count_t>(buffers, 1 << 20)));
  for (sf_count_t left = buffers; left > 0;) {
    const sf_count_t wanted = std::min(left, BuffersPerRead);
    const std::span meterFrames(samples.data(), 2 * FramesPerBuffer * wanted);
    sf_count_t got = 0;
    if (part.loudness) {
      got = file.Read(meterFrames, std::span(fullSamples.data(), meterFrames.size()));
      part.loudness->Add(std::span(fullSamples.data(), static_cast<size_t>(2 * got)));
    } else {
      got = file.Read(meterFrames);
    }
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

// Reads, from the reader's position (the part's FirstFrame), the audio
// before the part that primes its loudness states.
void Prime(SoundFile& file, LoudnessPart& loudness) {
  std::vector<double> samples(2 * FramesPerBuffer * BuffersPerRead);
  for (sf_count_t left = loudness.First() - loudness.FirstFrame(); left > 0;) {
    const sf_count_t wanted = std::min(left, FramesPerBuffer * BuffersPerRead);
    const sf_count_t got = file.Read(std::span(samples.data(), static_cast<size_t>(2 * wanted)));
    loudness.Add(std::span(samples.data(), static_cast<size_t>(2 * got)));
    if (got < wanted) return;  // the file ends before the part; it reads nothing
    left -= got;
  }
}

// The loudness of the parts read, in order, into the recording.
void CombineParts(ScannedRecording& recording, std::span<LoudnessPart* const> parts) {
  for (const LoudnessPart* part : parts) {
    if (!part->Error().empty()) {
      recording.loudnessError = part->Error();
      return;
    }
  }
  recording.loudness = CombineLoudness(parts, recording.frames);
}

ScannedRecording ScanWhole(SoundFile& file, ChannelMode mode, bool loudness) {
  Part whole;
  if (loudness) whole.loudness.emplace(file.SampleRate(), 0, 0, true);
  ScanPart(file, std::numeric_limits<sf_count_t>::max(), mode, whole);
  ScannedRecording recording;
  recording.peaks = std::move(whole.peaks);
  recording.frames = whole.frames;
  recording.readError = std::move(whole.readError);
  recording.nonNumbers = whole.nonNumbers;
  if (loudness) {
    LoudnessPart* const parts[] = {&*whole.loudness};
    CombineParts(recording, parts);
  }
  return recording;
}

}  // namespace

ScannedRecording ScanBlockPeaks(SoundFile& file, const std::string& path, ChannelMode mode,
                                int threads, bool loudness) {
  // Parts start on a whole buffer and, for the loudness, on a whole second.
  const sf_count_t cut = loudness ? LoudnessCutFrames(file.SampleRate()) : FramesPerBuffer;
  if (path == "-" || threads < 2 || !file.CanBeSplit() || cut == 0) return ScanWhole(file, mode, loudness);
  const sf_count_t unit = std::lcm(cut, FramesPerBuffer) / FramesPerBuffer;  // buffers
  const sf_count_t buffers = (file.DeclaredFrames() + FramesPerBuffer - 1) / FramesPerBuffer;
  const sf_count_t units = buffers / unit;
  const sf_count_t partCount =
      std::clamp<sf_count_t>(std::min(buffers / LeastBuffersPerPart, units), 1, threads);
  if (partCount < 2) return ScanWhole(file, mode, loudness);

  std::vector<Part> parts(static_cast<size_t>(partCount));
  for (sf_count_t i = 0; i < partCount; ++i) {
    const bool last = i + 1 == partCount;
    parts[i].firstBuffer = unit * (units * i / partCount);
    parts[i].buffers = (last ? buffers : unit * (units * (i + 1) / partCount)) - parts[i].firstBuffer;
    if (loudness) {
      parts[i].loudness.emplace(file.SampleRate(), parts[i].firstBuffer * FramesPerBuffer,
                                (parts[i].firstBuffer + parts[i].buffers) * FramesPerBuffer, last);
    }
  }
  {
    std::vector<std::jthread> readers;
    for (size_t i = 1; i < parts.size(); ++i) {
      readers.emplace_back([&file, &path, mode, &part = parts[i]] {
        SoundFile own(path, file.OpenLock());
        const sf_count_t start = part.loudness ? part.loudness->FirstFrame() : part.firstBuffer * FramesPerBuffer;
        if (!own.IsOpen() || !own.Seek(start)) {
          part.readable = false;
          return;
        }
        if (part.loudness) Prime(own, *part.loudness);
        ScanPart(own, part.buffers, mode, part);
      });
    }
    ScanPart(file, parts[0].buffers, mode, parts[0]);
  }
  // A part whose own reader failed (the file replaced meanwhile, say): the
  // whole file once more, from the first reader.
  for (const Part& part : parts) {
    if (!part.readable) {
      if (!file.Seek(0)) {
        ScannedRecording failed;
        failed.readError = file.Name() + " could not be read again from its start";
        return failed;
      }
      return ScanWhole(file, mode, loudness);
    }
  }

  ScannedRecording recording;
  std::vector<LoudnessPart*> measured;
  size_t read = 0;
  for (const Part& part : parts) read += part.peaks.size();
  recording.peaks.reserve(read);
  for (Part& part : parts) {
    recording.peaks.insert(recording.peaks.end(), part.peaks.begin(), part.peaks.end());
    recording.frames += part.frames;
    recording.nonNumbers += part.nonNumbers;
    if (part.loudness) measured.push_back(&*part.loudness);
    if (!part.readError.empty()) {
      recording.readError = std::move(part.readError);
      break;
    }
    // The file ends inside this part, before where its header said.
    if (part.frames < part.buffers * FramesPerBuffer) break;
  }
  if (loudness && recording.readError.empty()) CombineParts(recording, measured);
  return recording;
}
