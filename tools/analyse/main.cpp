// quorvel-analyse: runs a stereo recording through the meter's per-buffer
// arithmetic and prints, for every 12.5 ms buffer, what the meter would
// show: the block peaks, the divisor, the scale targets, the needle
// readings and the overload lamp requests.
//
//   quorvel-analyse [--ms] [--law 6|3] [--cal TEXT] FILE     (FILE - : standard input)
//
// Exit status: 0 done, 2 bad input (unreadable file, not a sound file, not
// two channels, bad option), 1 the output could not be written. A file cut
// short in its sound data is analysed as far as it goes, with a warning.

#include <sndfile.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "metering/calibration.h"
#include "metering/meter_core.h"
#include "platform/linux/user_locale.h"

namespace {

constexpr int BadInput = 2;

struct Options {
  bool ms = false;
  int law = 6;
  std::string cal = "-12";
  std::string file;
};

// Output goes through one large buffer; a buffer's line is well under 128 bytes.
class CsvOut {
 public:
  ~CsvOut() { Flush(); }
  void Text(const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
  }
  void Number(long value) {
    used_ = std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_, value).ptr - buffer_;
  }
  void EndLine() {
    buffer_[used_++] = '\n';
    if (used_ > sizeof buffer_ - 256) Flush();
  }
  bool Flush() {
    if (used_ != 0 && std::fwrite(buffer_, 1, used_, stdout) != used_) failed_ = true;
    used_ = 0;
    return !failed_ && std::fflush(stdout) == 0;
  }

 private:
  char buffer_[1 << 16];
  size_t used_ = 0;
  bool failed_ = false;
};

const char* LampText(const LampRequests& requests, Lamp lamp) {
  for (const LampRequest& r : requests)
    if (r.lamp == lamp) return r.lit ? "lit" : "dark";
  return "";
}

// Fills frames with up to FramesPerBuffer frames; returns how many were read.
sf_count_t ReadBuffer(SNDFILE* file, std::array<int16_t, 2 * FramesPerBuffer>& frames) {
  sf_count_t got = 0;
  while (got < FramesPerBuffer) {
    const sf_count_t n = sf_readf_short(file, frames.data() + 2 * got, FramesPerBuffer - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// The capture buffer's byte layout: 16-bit little-endian samples, A then B;
// frames past `frames` are silence.
void PackFrames(const std::array<int16_t, 2 * FramesPerBuffer>& samples, sf_count_t frames,
                std::array<uint8_t, BytesPerBuffer>& block) {
  const size_t bytes = static_cast<size_t>(frames) * BytesPerFrame;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(block.data(), samples.data(), bytes);
  } else {
    for (size_t i = 0; i < bytes / 2; ++i) {
      block[2 * i] = static_cast<uint16_t>(samples[i]) & 0xff;
      block[2 * i + 1] = static_cast<uint16_t>(samples[i]) >> 8;
    }
  }
  std::memset(block.data() + bytes, 0, block.size() - bytes);
}

// libsndfile quietly reads a file whose data chunk is shorter than its
// header says (a recording cut short) to its real end; its log keeps the
// line, e.g. "data : 19200 (should be 9956)".
std::string DataLengthMismatch(SNDFILE* file) {
  char log[8192] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  for (const char* line = log; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const std::string text(line, end ? end - line : std::strlen(line));
    if (text.starts_with("data") && text.find("(should be") != std::string::npos) return text;
    if (end == nullptr) break;
    line = end + 1;
  }
  return "";
}

int Analyse(const Options& options) {
  SF_INFO info{};
  SNDFILE* file = options.file == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, 0)
                                      : sf_open(options.file.c_str(), SFM_READ, &info);
  const std::string name = options.file == "-" ? "standard input" : options.file;
  if (file == nullptr) {
    std::fprintf(stderr, "quorvel-analyse: cannot read %s as a sound file: %s\n", name.c_str(),
                 sf_strerror(nullptr));
    return BadInput;
  }
  if (info.channels != 2) {
    std::fprintf(stderr, "quorvel-analyse: %s has %d channel%s; the meter needs 2 (A and B)\n",
                 name.c_str(), info.channels, info.channels == 1 ? "" : "s");
    sf_close(file);
    return BadInput;
  }
  if (info.samplerate != 48000) {
    std::fprintf(stderr,
                 "quorvel-analyse: warning: %s runs at %d frames per second, the meter at 48000; "
                 "analysed all the same, 600 frames a buffer\n",
                 name.c_str(), info.samplerate);
  }
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const std::string lengthMismatch = DataLengthMismatch(file);

  // A calibration the meter cannot use reads as 0 dB, as in the meter.
  double C = 0.0;
  if (auto parsed = ParseCalibration(options.cal, UserDecimalSeparator())) {
    C = *parsed;
  } else {
    std::fprintf(stderr,
                 "quorvel-analyse: warning: calibration \"%s\" is not a usable number; "
                 "the meter uses 0 dB for it\n",
                 options.cal.c_str());
  }

  const ChannelMode mode = options.ms ? MidSideMode(options.law == 6) : ChannelMode::AB;
  MeterCore meter;
  meter.BuildScaleTable();  // as the meter's first paint does

  CsvOut out;
  out.Text("buffer,peak_a,peak_b,divisor,target_a,target_b,left,right,lamp_a,lamp_b");
  out.EndLine();
  std::array<int16_t, 2 * FramesPerBuffer> samples{};
  std::array<uint8_t, BytesPerBuffer> block{};
  sf_count_t framesRead = 0;
  for (long index = 0;; ++index) {
    const sf_count_t got = ReadBuffer(file, samples);
    if (got == 0) break;
    framesRead += got;
    PackFrames(samples, got, block);

    const BufferReading r = meter.Measure(block, C, mode);
    for (long value : {index, long{r.peaks.PeakA}, long{r.peaks.PeakB}, long{r.divisor}, long{r.targetA},
                       long{r.targetB}, long{r.left}, long{r.right}}) {
      out.Number(value);
      out.Text(",");
    }
    out.Text(LampText(r.lamps, Lamp::A));
    out.Text(",");
    out.Text(LampText(r.lamps, Lamp::B));
    out.EndLine();
    if (got < FramesPerBuffer) break;
  }
  const int readError = sf_error(file);
  sf_close(file);
  if (!out.Flush()) {
    std::fprintf(stderr, "quorvel-analyse: cannot write the results: %s\n", std::strerror(errno));
    return 1;
  }
  if (readError != SF_ERR_NO_ERROR) {
    std::fprintf(stderr, "quorvel-analyse: %s could not be read to its end: %s\n", name.c_str(),
                 sf_error_number(readError));
    return BadInput;
  }
  // A file cut short, or streamed with a placeholder length: what it holds
  // has been analysed.
  if (info.frames > 0 && info.frames != SF_COUNT_MAX && framesRead < info.frames) {
    std::fprintf(stderr,
                 "quorvel-analyse: warning: %s holds %lld frames where its header declares "
                 "%lld; analysed what it holds\n",
                 name.c_str(), static_cast<long long>(framesRead),
                 static_cast<long long>(info.frames));
  } else if (!lengthMismatch.empty()) {
    std::fprintf(stderr,
                 "quorvel-analyse: warning: %s is shorter than its header declares (%s); "
                 "analysed what it holds\n",
                 name.c_str(), lengthMismatch.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows what the Quorvel peak programme meter would show for a stereo recording,\n"
               "one line per 12.5 ms buffer (600 frames)."};
  Options options;
  app.add_flag("--ms", options.ms, "show M and S instead of A and B");
  app.add_option("--law", options.law, "M-S law: 6 for M = (A+B) - 6dB, 3 for M = (A+B) - 3dB")
      ->check(CLI::IsMember({6, 3}))
      ->default_val(6);
  app.add_option("--cal", options.cal, "calibration: the dBFS level that reads mark 4")
      ->default_val("-12")
      ->allow_extra_args(false);
  app.add_option("FILE", options.file, "sound file with two channels, - for standard input")
      ->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "quorvel-analyse: %s (see --help)\n", e.what());
    return BadInput;
  }
  return Analyse(options);
}
