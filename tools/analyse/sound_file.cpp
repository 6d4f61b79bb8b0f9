#include "tools/analyse/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "tools/analyse/container_chunks.h"

namespace {

// Floating-point frames converted to 16 bits in one go.
constexpr sf_count_t FloatFramesPerRead = 4096;
// How far past a stream's declared sound the analyser looks for chunks (a
// LIST, an id3 tag with its picture) before it takes the bytes for sound.
constexpr uint64_t MostBytesLookedAhead = 16 << 20;

// The bytes of one sample of an encoding that libsndfile reads as raw
// samples, or 0 for one it cannot (compressed, or of no fixed size).
int RawSampleBytes(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// Whether the file is a wave or AIFF file of such samples, whose sound can
// be followed past what its header declares.
bool SoundCanRunPastHeader(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
      return RawSampleBytes(format) > 0;
    default:
      return false;
  }
}

// Whether the file's samples come as floating-point numbers: stored so, or
// decoded so (lossy codecs, whose decoded sound overshoots full scale where
// the programme was loud; libsndfile's own conversion of those to 16 bits
// wraps such samples round to the other sign).
bool DecodedAsFloatingPoint(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

// The byte order of the file's samples, for reading them as raw samples.
int SampleByteOrder(SNDFILE* file) {
  if (sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) != SF_TRUE) return SF_ENDIAN_CPU;
  return std::endian::native == std::endian::little ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
}

// A floating-point sample as the meter's 16-bit sample.
int16_t SixteenBitSample(double sample, uint64_t& nonNumbers) {
  if (std::isnan(sample)) {
    ++nonNumbers;
    return 32767;
  }
  const double scaled = sample * 32768.0;
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return static_cast<int16_t>(std::lrint(scaled));
}

}  // namespace

// Standard input after the sound its header declares: first looked at
// (bytes read ahead and kept), then read by libsndfile as raw samples of the
// header's encoding, the bytes kept first.
class StreamRest {
 public:
  explicit StreamRest(int fd) : fd_(fd) {}
  ~StreamRest() {
    if (file_ != nullptr) sf_close(file_);
  }
  StreamRest(const StreamRest&) = delete;
  StreamRest& operator=(const StreamRest&) = delete;

  // Up to `count` bytes at `offset` from here, read ahead and kept.
  size_t PeekAt(uint64_t offset, void* to, size_t count) {
    const uint64_t end = offset + count;
    while (ahead_.size() < end && !ended_) {
      const size_t had = ahead_.size();
      ahead_.resize(std::max<uint64_t>(end, had + 65536));
      const size_t got = ReadStream(ahead_.data() + had, ahead_.size() - had);
      ahead_.resize(had + got);
    }
    if (offset >= ahead_.size()) return 0;
    const size_t got = std::min<uint64_t>(count, ahead_.size() - offset);
    std::memcpy(to, ahead_.data() + offset, got);
    return got;
  }

  // Starts reading raw samples of the header's encoding; false if
  // libsndfile cannot.
  bool Open(const SF_INFO& header, int byteOrder) {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void*) -> sf_count_t { return SF_COUNT_MAX; };
    io.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
      // Only where it is: a stream goes one way.
      const sf_count_t here = static_cast<StreamRest*>(self)->given_;
      return (whence == SEEK_SET && offset == here) || (whence == SEEK_CUR && offset == 0) ? here : -1;
    };
    io.read = [](void* to, sf_count_t count, void* self) -> sf_count_t {
      return static_cast<StreamRest*>(self)->Give(static_cast<uint8_t*>(to), static_cast<size_t>(count));
    };
    io.tell = [](void* self) -> sf_count_t { return static_cast<StreamRest*>(self)->given_; };
    SF_INFO raw{};
    raw.samplerate = header.samplerate;
    raw.channels = header.channels;
    raw.format = SF_FORMAT_RAW | (header.format & SF_FORMAT_SUBMASK) | byteOrder;
    file_ = sf_open_virtual(&io, SFM_READ, &raw, this);
    return file_ != nullptr;
  }

  SNDFILE* File() const { return file_; }
  // "" or why the stream could not be read.
  std::string Error() const {
    if (error_ != 0) return std::strerror(error_);
    const int error = file_ != nullptr ? sf_error(file_) : SF_ERR_NO_ERROR;
    return error == SF_ERR_NO_ERROR ? "" : sf_error_number(error);
  }

 private:
  size_t ReadStream(uint8_t* to, size_t count) {
    size_t got = 0;
    while (got < count && !ended_) {
      const ssize_t n = ::read(fd_, to + got, count - got);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n == 0) {
        ended_ = true;
      } else if (errno != EINTR) {
        error_ = errno;
        ended_ = true;
      }
    }
    return got;
  }

  // The kept bytes first, then the stream; the kept ones are let go once given.
  sf_count_t Give(uint8_t* to, size_t count) {
    size_t got = 0;
    if (aheadGiven_ < ahead_.size()) {
      got = std::min(count, ahead_.size() - aheadGiven_);
      std::memcpy(to, ahead_.data() + aheadGiven_, got);
      aheadGiven_ += got;
      if (aheadGiven_ == ahead_.size()) std::vector<uint8_t>().swap(ahead_);
    }
    got += ReadStream(to + got, count - got);
    given_ += static_cast<sf_count_t>(got);
    return static_cast<sf_count_t>(got);
  }

  int fd_;
  std::vector<uint8_t> ahead_;
  size_t aheadGiven_ = 0;
  sf_count_t given_ = 0;
  bool ended_ = false;
  int error_ = 0;
  SNDFILE* file_ = nullptr;
};

SoundFile::SoundFile(const std::string& path, std::mutex& openLock)
    : openLock_(openLock), stream_(path == "-"), name_(path == "-" ? "standard input" : path) {
  {
    std::lock_guard lock(openLock_);
    file_ = stream_ ? sf_open_fd(STDIN_FILENO, SFM_READ, &info_, 0) : sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr) {
      error_ = "cannot read " + name_ + " as a sound file: " + sf_strerror(nullptr);
      return;
    }
  }
  if (info_.channels != 2) {
    error_ = name_ + " has " + std::to_string(info_.channels) + " channel" +
             (info_.channels == 1 ? "" : "s") + "; the meter needs 2 (A and B)";
    sf_close(file_);
    file_ = nullptr;
    return;
  }
  frames_ = info_.frames;
  floatingPoint_ = DecodedAsFloatingPoint(info_.format);

  SF_BROADCAST_INFO broadcast{};
  if (sf_command(file_, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) {
    timeReference_ = (uint64_t{broadcast.time_reference_high} << 32) | broadcast.time_reference_low;
  }

  // libsndfile quietly reads a file whose data chunk is shorter than its
  // header says (a recording cut short) to its real end; its log keeps the
  // line, e.g. "data : 19200 (should be 9956)".
  char log[8192] = {};
  sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
  std::string_view rest(log);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("data") && line.find("(should be") != std::string_view::npos) {
      dataLengthNote_ = line;
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  if (!stream_) FollowSoundPastItsHeader(path);
}

SoundFile::~SoundFile() {
  if (file_ != nullptr) sf_close(file_);
}

// libsndfile stops where the header says the sound ends. When the file goes
// on after that with bytes that are not chunks, they are sound the header
// did not count: the file is read from the first sample to its end as raw
// samples of the same encoding.
void SoundFile::FollowSoundPastItsHeader(const std::string& path) {
  if (!SoundCanRunPastHeader(info_.format)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status {};
  std::optional<SoundDataPlace> place;
  uint64_t fileBytes = 0;
  bool pastHeader = false;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    fileBytes = static_cast<uint64_t>(status.st_size);
    const ReadBytesAt read = [fd](uint64_t offset, void* to, size_t count) -> size_t {
      size_t got = 0;
      while (got < count) {
        const ssize_t n = ::pread(fd, static_cast<char*>(to) + got, count - got, static_cast<off_t>(offset + got));
        if (n > 0) {
          got += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
          break;
        }
      }
      return got;
    };
    place = FindSoundData(read);
    if (place) {
      const uint64_t declaredEnd = place->start + place->declaredBytes + (place->declaredBytes & 1);
      pastHeader = fileBytes > declaredEnd && !OnlyChunksFrom(read, declaredEnd, place->bigEndianSizes, fileBytes);
    }
  }
  ::close(fd);
  if (!pastHeader) return;
  const sf_count_t held = static_cast<sf_count_t>((fileBytes - place->start) /
                                                  static_cast<uint64_t>(2 * RawSampleBytes(info_.format)));
  if (held <= info_.frames) return;

  SF_INFO raw{};
  raw.samplerate = info_.samplerate;
  raw.channels = info_.channels;
  raw.format = SF_FORMAT_RAW | (info_.format & SF_FORMAT_SUBMASK) | SampleByteOrder(file_);
  SNDFILE* rawFile = nullptr;
  {
    std::lock_guard lock(openLock_);
    rawFile = sf_open(path.c_str(), SFM_READ, &raw);
  }
  if (rawFile == nullptr) return;  // what the header declares, then
  sf_count_t start = static_cast<sf_count_t>(place->start);
  if (sf_command(rawFile, SFC_SET_RAW_START_OFFSET, &start, sizeof start) != 0 ||
      sf_seek(rawFile, 0, SEEK_SET) != 0) {
    sf_close(rawFile);
    return;
  }
  sf_close(file_);
  file_ = rawFile;
  info_.format = raw.format;
  info_.seekable = raw.seekable;
  headerFrames_ = info_.frames;
  frames_ = held;
  dataLengthNote_.clear();
}

// libsndfile has read the sound that standard input's header declares. What
// follows, when it is not chunks, is more of the same sound.
bool SoundFile::OpenStreamRest() {
  if (restLookedFor_) return false;
  restLookedFor_ = true;
  if (!stream_ || sf_error(file_) != SF_ERR_NO_ERROR || !SoundCanRunPastHeader(info_.format)) return false;
  auto rest = std::make_unique<StreamRest>(STDIN_FILENO);
  const bool bigEndianSizes = (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;
  const ReadBytesAt peek = [&rest](uint64_t offset, void* to, size_t count) {
    return rest->PeekAt(offset, to, count);
  };
  if (OnlyChunksFrom(peek, 0, bigEndianSizes, MostBytesLookedAhead)) {
    // Nothing more, or a chunk's metadata; a read error shows as the end.
    if (std::string error = rest->Error(); !error.empty()) restError_ = error;
    return false;
  }
  if (!rest->Open(info_, SampleByteOrder(file_))) return false;
  rest_ = std::move(rest);
  return true;
}

bool SoundFile::CanBeSplit() const {
  if (stream_ || !info_.seekable || frames_ <= 0 || frames_ == SF_COUNT_MAX) return false;
  if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return true;
  return RawSampleBytes(info_.format) > 0;
}

std::string SoundFile::RateWarning() const {
  if (info_.samplerate == 48000) return "";
  return name_ + " runs at " + std::to_string(info_.samplerate) +
         " frames per second, the meter at 48000; analysed all the same, 600 frames a buffer";
}

bool SoundFile::Seek(sf_count_t frame) { return sf_seek(file_, frame, SEEK_SET) == frame; }

template <typename Sample>
sf_count_t SoundFile::ReadFrames(Sample* frames, sf_count_t wanted) {
  sf_count_t got = 0;
  while (got < wanted) {
    SNDFILE* from = rest_ ? rest_->File() : file_;
    sf_count_t asked = wanted - got;
    // libsndfile reads all it is asked for and then drops what lies past the
    // declared end: a stream is asked for no more than that, so that what
    // follows stays unread.
    if (stream_ && !rest_ && info_.frames > 0) asked = std::min(asked, info_.frames - framesBeforeRest_);
    sf_count_t n = 0;
    if (asked > 0) {
      if constexpr (std::is_same_v<Sample, int16_t>) {
        n = sf_readf_short(from, frames + 2 * got, asked);
      } else if constexpr (std::is_same_v<Sample, int>) {
        n = sf_readf_int(from, frames + 2 * got, asked);
      } else {
        n = sf_readf_double(from, frames + 2 * got, asked);
      }
    }
    if (n > 0) {
      got += n;
      if (!rest_) framesBeforeRest_ += n;
    } else if (rest_ || !OpenStreamRest()) {
      break;
    }
  }
  return got;
}

sf_count_t SoundFile::Read(std::span<int16_t> frames) {
  const sf_count_t wanted = static_cast<sf_count_t>(frames.size() / 2);
  if (!floatingPoint_) return ReadFrames(frames.data(), wanted);
  floats_.resize(2 * FloatFramesPerRead);
  sf_count_t got = 0;
  while (got < wanted) {
    const sf_count_t asked = std::min(wanted - got, FloatFramesPerRead);
    const sf_count_t n = Read(std::span(floats_.data(), static_cast<size_t>(2 * asked)));
    int16_t* to = frames.data() + 2 * got;
    for (sf_count_t i = 0; i < 2 * n; ++i) to[i] = SixteenBitSample(floats_[i], nonNumbers_);
    got += n;
    if (n < asked) break;
  }
  return got;
}

sf_count_t SoundFile::Read(std::span<double> frames) {
  return ReadFrames(frames.data(), static_cast<sf_count_t>(frames.size() / 2));
}

sf_count_t SoundFile::Read(std::span<int16_t> meterFrames, std::span<double> fullFrames) {
  const auto wanted = static_cast<sf_count_t>(std::min(meterFrames.size(), fullFrames.size()) / 2);
  if (floatingPoint_) {
    const sf_count_t got = ReadFrames(fullFrames.data(), wanted);
    for (sf_count_t i = 0; i < 2 * got; ++i) meterFrames[i] = SixteenBitSample(fullFrames[i], nonNumbers_);
    return got;
  }
  // libsndfile gives integer samples of any size as 32 bits, the sample in
  // the upper bits: its 16-bit samples are their upper halves and its
  // samples at full precision these divided by 2^31, exactly.
  integers_.resize(static_cast<size_t>(2 * wanted));
  const sf_count_t got = ReadFrames(integers_.data(), wanted);
  for (sf_count_t i = 0; i < 2 * got; ++i) {
    meterFrames[i] = static_cast<int16_t>(integers_[i] >> 16);
    fullFrames[i] = integers_[i] * (1.0 / 2147483648.0);
  }
  return got;
}

std::string SoundFile::ReadError() const {
  std::string why;
  if (const int error = sf_error(file_); error != SF_ERR_NO_ERROR) {
    why = sf_error_number(error);
  } else if (rest_) {
    why = rest_->Error();
  } else {
    why = restError_;
  }
  return why.empty() ? "" : name_ + " could not be read to its end: " + why;
}

std::string SoundFile::LengthWarning(sf_count_t framesRead) const {
  if (stream_) {
    // A stream's header often carries a placeholder length: it is read to
    // its end whatever the header says, and said so when that is further.
    if (rest_ && framesRead > framesBeforeRest_) return PastHeaderWarning(framesRead, framesBeforeRest_);
    return "";
  }
  if (headerFrames_) return PastHeaderWarning(framesRead, *headerFrames_);
  // A file cut short: what it holds has been analysed.
  if (info_.frames > 0 && info_.frames != SF_COUNT_MAX && framesRead < info_.frames) {
    return name_ + " holds " + std::to_string(framesRead) + " frames where its header declares " +
           std::to_string(info_.frames) + "; analysed what it holds";
  }
  if (!dataLengthNote_.empty()) {
    return name_ + " is shorter than its header declares (" + dataLengthNote_ +
           "); analysed what it holds";
  }
  return "";
}

std::string SoundFile::PastHeaderWarning(sf_count_t framesRead, sf_count_t declared) const {
  return name_ + " holds " + std::to_string(framesRead) + " frames of sound where its header declares " +
         std::to_string(declared) + "; analysed all it holds";
}

std::string NonNumberWarning(const std::string& name, uint64_t count) {
  if (count == 0) return "";
  return name + " holds " + std::to_string(count) +
         (count == 1 ? " sample that is not a number (NaN)" : " samples that are not numbers (NaN)") +
         "; read as full scale";
}

std::span<const uint8_t, BytesPerBuffer> CaptureBytes::Of(const int16_t* frames, sf_count_t count) {
  const size_t bytes = static_cast<size_t>(count) * BytesPerFrame;
  if constexpr (std::endian::native == std::endian::little) {
    if (count == FramesPerBuffer) {
      return std::span<const uint8_t, BytesPerBuffer>(reinterpret_cast<const uint8_t*>(frames),
                                                       BytesPerBuffer);
    }
    std::memcpy(packed_.data(), frames, bytes);
  } else {
    for (size_t i = 0; i < bytes / 2; ++i) {
      const auto sample = static_cast<uint16_t>(frames[i]);
      packed_[2 * i] = sample & 0xff;
      packed_[2 * i + 1] = sample >> 8;
    }
  }
  std::memset(packed_.data() + bytes, 0, packed_.size() - bytes);
  return packed_;
}
