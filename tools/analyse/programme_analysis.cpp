/*
 * Takes one file from opening to a finished report. BeginReport records the settings and the
 * result of opening, ScanBlockPeaks reads the whole file into per-buffer peaks (with loudness when
 * asked), and EndReport records the frame count and gathers the length and NaN warnings. Each
 * buffer's peaks then pass through a MeterCore into the ProgrammeSummary. Any failing stage sets
 * report.error and returns the AnalysedFile as it stands, so callers check the error before using
 * the summary or readings.
 */
#include "tools/analyse/programme_analysis.h"

#include "tools/analyse/block_scan.h"
#include "tools/analyse/sound_file.h"

bool BeginReport(FileReport& report, const SoundFile& file, const AnalysisSettings& settings) {
  // The settings and name are copied before the open check, so even a failed report shows what was
  // asked and of which file.
  report.mode = settings.mode;
  report.calibration = settings.calibration;
  report.loudnessAsked = settings.loudness;
  report.loudnessLimit = settings.loudnessLimit;
  report.name = file.Name();
  if (!file.IsOpen()) {
    report.error = file.Error();
    return false;
  }
  report.sampleRate = file.SampleRate();
  report.timeReference = file.TimeReference();
  if (std::string warning = file.RateWarning(); !warning.empty()) report.warnings.push_back(warning);
  return true;
}

bool EndReport(FileReport& report, const SoundFile& file, sf_count_t frames, uint64_t nonNumbers) {
  report.frames = frames;
  if (frames == 0) {
    report.error = file.Name() + " holds no sound (no frames)";
    return false;
  }
  for (const std::string& warning : {file.LengthWarning(frames), NonNumberWarning(file.Name(), nonNumbers)}) {
    if (!warning.empty()) report.warnings.push_back(warning);
  }
  return true;
}

AnalysedFile AnalyseFile(const std::string& path, const AnalysisSettings& settings, int threads,
                         std::mutex& openLock) {
  AnalysedFile analysed;
  FileReport& report = analysed.report;
  SoundFile file(path, openLock);
  if (!BeginReport(report, file, settings)) return analysed;

  ScannedRecording recording = ScanBlockPeaks(file, path, settings.mode, threads, settings.loudness);
  if (!recording.readError.empty()) {
    report.error = recording.readError;
    return analysed;
  }
  // This runs before the loudness error check, so the frame count is stored and an empty file is
  // reported as such first.
  if (!EndReport(report, file, recording.frames, recording.nonNumbers)) return analysed;
  if (!recording.loudnessError.empty()) {
    report.error = file.Name() + ": " + recording.loudnessError;
    return analysed;
  }
  report.loudness = std::move(recording.loudness);

  MeterCore meter;
  meter.BuildScaleTable();  // as the meter's first paint does
  ProgrammeSummary& summary = report.summary.emplace(settings.limit);
  // Sized up front so readings[i] stays buffer i.
  if (settings.keepReadings) analysed.readings.resize(recording.peaks.size());
  for (size_t i = 0; i < recording.peaks.size(); ++i) {
    const BufferReading reading = meter.MeasurePeaks(recording.peaks[i], settings.calibration);
    summary.Add(reading);
    if (settings.keepReadings) {
      analysed.readings[i] = {static_cast<uint8_t>(reading.left), static_cast<uint8_t>(reading.right)};
    }
  }
  // Closes a lamp lighting still open after the last buffer; without it that lighting would keep
  // zero buffers.
  summary.Finish();
  return analysed;
}
