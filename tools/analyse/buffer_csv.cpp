/*
 * Reads a sound file buffer by buffer and runs each buffer through the meter. It streams one CSV
 * line per buffer to standard output and feeds the same reading to a programme summary. Lines
 * collect in a 64 KiB buffer on the heap, which is written out whenever fewer than 256 bytes
 * remain. A read error stops the normal end of the report and keeps the frames counted so far.
 */
#include "tools/analyse/buffer_csv.h"

#include <array>
#include <memory>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "tools/analyse/sound_file.h"

namespace {

// Output goes through one large buffer; a buffer's line is well under 128 bytes.
class CsvOut {
 public:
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
    // Flushing once fewer than 256 bytes remain leaves room for the next line, which is under 128
    // bytes.
    if (used_ > sizeof buffer_ - 256) Flush();
  }
  // "" or why the output could not be written.
  std::string Flush() {
    // error_ keeps the first failure: later writes are skipped but used_ still resets, so the
    // buffer keeps being reused.
    if (used_ != 0 && error_ == 0 && std::fwrite(buffer_, 1, used_, stdout) != used_) error_ = errno;
    used_ = 0;
    if (error_ == 0 && std::fflush(stdout) != 0) error_ = errno;
    return error_ == 0 ? "" : std::strerror(error_);
  }

 private:
  char buffer_[1 << 16];
  size_t used_ = 0;
  int error_ = 0;
};

// The first request for the lamp wins; with no request the CSV field stays empty.
const char* LampText(const LampRequests& requests, Lamp lamp) {
  for (const LampRequest& r : requests)
    if (r.lamp == lamp) return r.lit ? "lit" : "dark";
  return "";
}

}  // namespace

CsvRun WriteBufferCsv(const std::string& path, const AnalysisSettings& settings, std::mutex& openLock) {
  CsvRun run;
  FileReport& report = run.report;
  SoundFile file(path, openLock);
  if (!BeginReport(report, file, settings)) return run;

  MeterCore meter;
  meter.BuildScaleTable();  // as the meter's first paint does
  ProgrammeSummary& summary = report.summary.emplace(settings.limit);

  auto out = std::make_unique<CsvOut>();
  std::array<int16_t, 2 * FramesPerBuffer> samples{};
  CaptureBytes capture;
  sf_count_t frames = 0;
  for (long index = 0;; ++index) {
    const sf_count_t got = file.Read(samples);
    if (got == 0) break;
    // The header goes out only once the first read returns frames, so an empty file writes nothing
    // at all.
    if (index == 0) {
      out->Text("buffer,peak_a,peak_b,divisor,target_a,target_b,left,right,lamp_a,lamp_b");
      out->EndLine();
    }
    frames += got;
    const BufferReading r = meter.Measure(capture.Of(samples.data(), got), settings.calibration, settings.mode);
    summary.Add(r);
    for (long value : {index, long{r.peaks.PeakA}, long{r.peaks.PeakB}, long{r.divisor}, long{r.targetA},
                       long{r.targetB}, long{r.left}, long{r.right}}) {
      out->Number(value);
      out->Text(",");
    }
    out->Text(LampText(r.lamps, Lamp::A));
    out->Text(",");
    out->Text(LampText(r.lamps, Lamp::B));
    out->EndLine();
    // A short read means the file has ended. With 600 frames per buffer, a 1000-frame file gives
    // lines for buffers 0 (600 frames) and 1 (400 frames), and frames ends at 1000.
    if (got < FramesPerBuffer) break;
  }
  summary.Finish();
  if (std::string error = out->Flush(); !error.empty()) {
    run.outputError = "cannot write the results: " + error;
  }
  if (std::string error = file.ReadError(); !error.empty()) {
    report.frames = frames;
    report.error = error;
  } else {
    EndReport(report, file, frames, file.NonNumbers());
  }
  return run;
}
