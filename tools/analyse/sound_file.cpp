#include "tools/analyse/sound_file.h"

#include <unistd.h>

#include <bit>
#include <cstring>
#include <string_view>

SoundFile::SoundFile(const std::string& path, std::mutex& openLock)
    : openLock_(openLock), name_(path == "-" ? "standard input" : path) {
  {
    std::lock_guard lock(openLock_);
    file_ = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info_, 0)
                        : sf_open(path.c_str(), SFM_READ, &info_);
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
  // Louder than full scale in a floating-point file reads as full scale.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);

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
}

SoundFile::~SoundFile() {
  if (file_ != nullptr) sf_close(file_);
}

bool SoundFile::CanBeSplit() const {
  if (!info_.seekable || info_.frames <= 0 || info_.frames == SF_COUNT_MAX) return false;
  if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return true;
  switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return true;
    default:
      return false;
  }
}

std::string SoundFile::RateWarning() const {
  if (info_.samplerate == 48000) return "";
  return name_ + " runs at " + std::to_string(info_.samplerate) +
         " frames per second, the meter at 48000; analysed all the same, 600 frames a buffer";
}

bool SoundFile::Seek(sf_count_t frame) { return sf_seek(file_, frame, SEEK_SET) == frame; }

sf_count_t SoundFile::Read(std::span<int16_t> frames) {
  const sf_count_t wanted = static_cast<sf_count_t>(frames.size() / 2);
  sf_count_t got = 0;
  while (got < wanted) {
    const sf_count_t n = sf_readf_short(file_, frames.data() + 2 * got, wanted - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

std::string SoundFile::ReadError() const {
  const int error = sf_error(file_);
  if (error == SF_ERR_NO_ERROR) return "";
  return name_ + " could not be read to its end: " + sf_error_number(error);
}

std::string SoundFile::LengthWarning(sf_count_t framesRead) const {
  // A file cut short, or streamed with a placeholder length: what it holds
  // has been analysed.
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
