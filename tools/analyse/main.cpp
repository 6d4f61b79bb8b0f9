// quorvel-analyse: what the Quorvel meter would show for a recording. By
// default one CSV line per 12.5 ms buffer; with --summary (or --json) how
// high each needle went and when, when the lamps lit, and whether the file
// passes a limit mark; with --loudness its loudness and true peak too, and
// whether it meets a loudness target; with --plot a picture of the needles
// (and of the loudness). The options and the exit status are handled here;
// the reading, the loudness, the summary, its text and JSON and the picture
// each live in a file of their own name.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "metering/calibration.h"
#include "platform/linux/user_locale.h"
#include "tools/analyse/buffer_csv.h"
#include "tools/analyse/line_text.h"
#include "tools/analyse/programme_analysis.h"

namespace {

// Exit statuses; with several files, the worst.
constexpr int AllPass = 0;
// The statuses are ordered by severity, so RunSummaries can take std::max over the files: one file
// with bad input (2) outweighs any number of files that fail a limit (1).
constexpr int SomeFileFails = 1;
constexpr int Error = 2;  // bad input, a bad option, or an output that could not be written

// Shown as the help's footer through app.footer in Run; it has to stay in step with the three
// constants above and with what Judge and RunSummaries return.
constexpr const char* ExitStatusTable =
    "Exit status (with several files, the highest):\n"
    "  0  every file analysed and, with a limit, passes\n"
    "  1  a file fails a limit: the mark, the lamps, the loudness target or the\n"
    "     highest true peak\n"
    "  2  bad input (a file that cannot be read, not a sound file, not two channels,\n"
    "     no sound at all), a bad option, or an output (standard output, the picture)\n"
    "     that cannot be written\n";

// Raw values as CLI11 fills them. The zero defaults of limitMark, target, tolerance and
// maxTruePeak never reach the analysis: Run copies each of them into AnalysisSettings only when
// that option's count() is above zero. cal stays text so that ParseCalibration can read it with
// the user's decimal separator.
struct Options {
  bool ms = false;
  int law = 6;
  std::string cal = "-12";
  bool summary = false;
  bool json = false;
  double limitMark = 0.0;
  bool noOverload = false;
  bool loudness = false;
  double target = 0.0;
  double tolerance = 0.0;
  double maxTruePeak = 0.0;
  std::string preset;
  std::string plot;
  std::string size;
  int threads = 0;
  std::vector<std::string> files;
};

// One line on standard error; a file name in it cannot break the line.
void Say(const std::string& message) {
  std::fprintf(stderr, "quorvel-analyse: %s\n", OneLineText(message).c_str());
}

// Standard output, with its first failure kept.
class Output {
 public:
  // Once a write has failed, later writes are skipped, so the errno kept is that of the first
  // failure and is not overwritten by a later one.
  void Write(const std::string& text) {
    if (error_ == 0 && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) error_ = errno;
  }
  // "" or why standard output could not be written.
  std::string Finish() {
    // Data that fwrite accepted can still fail when stdio's buffer is flushed, so the flush is
    // checked too; after an earlier failure the flush is not attempted.
    if (error_ == 0 && std::fflush(stdout) != 0) error_ = errno;
    return error_ == 0 ? "" : std::string("cannot write the results: ") + std::strerror(error_);
  }

 private:
  int error_ = 0;
};

// The warnings and the error of one file on standard error; its status.
int Judge(const FileReport& report) {
  // Warnings are said first, even for a file with an error, so the error line comes last for that
  // file.
  for (const std::string& warning : report.warnings) Say("warning: " + warning);
  if (!report.error.empty()) {
    Say(report.error);
    return Error;
  }
  // A read error has already returned 2 above, before any limit is looked at; status 1 needs at
  // least one entry from FailedLimits.
  return FailedLimits(report).empty() ? AllPass : SomeFileFails;
}

int RunCsv(const Options& options, const AnalysisSettings& settings) {
  // Only one file is read on this path, so nothing else here takes this lock; it exists because
  // WriteBufferCsv takes one.
  std::mutex openLock;
  // Only the first file: Run refuses several files unless --summary or --json is given, and those
  // runs never come here.
  const CsvRun run = WriteBufferCsv(options.files.front(), settings, openLock);
  int status = Judge(run.report);
  // A failed write to standard output makes the status 2, whatever the file's own verdict was.
  if (!run.outputError.empty()) {
    Say(run.outputError);
    status = Error;
  }
  return status;
}

// Files are analysed by a pool of threads, several at once; each file's
// summary is written as soon as those before it are, in the order given.
int RunSummaries(const Options& options, const AnalysisSettings& settings, int threads) {
  const size_t files = options.files.size();
  // There are no more workers than files, and the threads are shared out among them. For example,
  // 8 threads and 3 files give 3 workers, each analysing with 8 / 3 = 2 threads; 2 threads and 5
  // files give 2 workers of 1 thread each. Both counts are at least one, so the division never
  // sees a zero.
  const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), files));
  const int threadsPerFile = std::max(1, threads / workers);

  std::mutex openLock;
  // One slot per file. Whichever worker analysed the file fills the slot, and the writer loop
  // below empties it. resultsLock guards both, and the writer waits on resultReady until slot i is
  // filled.
  std::vector<std::optional<AnalysedFile>> results(files);
  std::mutex resultsLock;
  std::condition_variable resultReady;
  // Each worker claims the next index atomically, so every file is analysed exactly once; the
  // workers may finish in any order.
  std::atomic<size_t> nextFile{0};
  auto work = [&] {
    // Each i comes from nextFile++, so no index is handed out twice; an index past the last file
    // ends that worker's loop.
    for (size_t i; (i = nextFile++) < files;) {
      AnalysedFile analysed = AnalyseFile(options.files[i], settings, threadsPerFile, openLock);
      {
        std::lock_guard lock(resultsLock);
        results[i] = std::move(analysed);
      }
      // Called after the lock is released. The writer's predicate ignores a filled slot that is
      // not the one it waits for.
      resultReady.notify_all();
    }
  };
  // Declared after the shared state, so the pool is destroyed, and its jthreads joined, before
  // results, the lock and the condition variable go away; this also holds when an exception leaves
  // the function.
  std::vector<std::jthread> pool;
  pool.reserve(static_cast<size_t>(workers));
  for (int w = 0; w < workers; ++w) pool.emplace_back(work);

  Output out;
  int status = AllPass;
  // Results are written strictly in the order given. File i is written only after files 0 to i-1,
  // so a slow early file holds back later ones that are already analysed.
  for (size_t i = 0; i < files; ++i) {
    AnalysedFile analysed;
    {
      std::unique_lock lock(resultsLock);
      // The predicate covers spurious wake-ups and notifications for other slots.
      resultReady.wait(lock, [&] { return results[i].has_value(); });
      analysed = std::move(*results[i]);
      // Resetting the slot releases this file's readings now, rather than when every file is done.
      results[i].reset();
    }
    const FileReport& report = analysed.report;
    // The worst status so far wins, so one error among passing files still exits with 2.
    status = std::max(status, Judge(report));
    // --json is checked first, so with both flags only the JSON is written.
    if (options.json) {
      out.Write(JsonReport(report));
    } else if (options.summary) {
      out.Write(TextReport(report));
    }
    // A file that could not be analysed gets no picture; Judge has already said its error. Run
    // allows --plot with one file only, so at most one picture is drawn.
    if (!options.plot.empty() && report.error.empty()) {
      PlotRequest request;
      request.title = report.name;
      request.lengthText = ClockTime(static_cast<uint64_t>(report.frames), report.sampleRate);
      request.sampleRate = report.sampleRate;
      request.mode = report.mode;
      request.readings = analysed.readings;
      // The request points into report, which lives in analysed until the end of this iteration,
      // after WriteNeedlePlot has returned.
      request.summary = &*report.summary;
      if (report.loudness) {
        request.loudness = &*report.loudness;
        // The loudness limit is passed only together with the loudness, because the picture draws
        // the target only in its loudness panel.
        request.loudnessLimit = report.loudnessLimit;
      }
      // The --size validator has already accepted this text as WIDTHxHEIGHT, so the scan fills
      // both numbers.
      std::sscanf(options.size.c_str(), "%dx%d", &request.width, &request.height);
      if (std::string error = WriteNeedlePlot(request, options.plot); !error.empty()) {
        Say(error);
        status = Error;
      }
    }
  }
  // Standard output is flushed once, after every file, so any write failure is reported once at
  // the end.
  if (std::string error = out.Finish(); !error.empty()) {
    Say(error);
    status = Error;
  }
  return status;
}

int Run(int argc, char** argv) {
  CLI::App app{
      "Shows what the Quorvel peak programme meter would show for a stereo recording: by\n"
      "default one CSV line per 12.5 ms buffer (600 frames); with --summary how high each\n"
      "needle went and when, when the overload lamps lit, and whether the file passes a\n"
      "limit; with --loudness its loudness (ITU-R BS.1770-4, EBU R128) and true peak too;\n"
      "with --plot a picture of both needles over the whole programme."};
  app.footer(ExitStatusTable);
  Options options;
  app.add_flag("--ms", options.ms, "show M and S instead of A and B");
  app.add_option("--law", options.law, "M-S law: 6 for M = (A+B) - 6dB, 3 for M = (A+B) - 3dB")
      ->check(CLI::IsMember({6, 3}))
      ->default_val(6);
  // Kept as text and read later by ParseCalibration with the user's decimal separator, not by
  // CLI11.
  app.add_option("--cal", options.cal, "calibration: the dBFS level that reads mark 4")
      ->default_val("-12")
      ->allow_extra_args(false);
  app.add_flag("--summary", options.summary,
               "for each file: its length, each needle's highest reading and mark and when, the "
               "lamps' lightings, the time above the limit");
  app.add_flag("--json", options.json,
               "the summary as JSON, one object per file, one per line (implies --summary)");
  CLI::Option* limit =
      app.add_option("--limit", options.limitMark,
                     "a file fails if either needle goes above this mark (1 to 7, e.g. 6 or 5.5)")
          ->check(CLI::Range(1.0, 7.0))
          ->type_name("MARK");
  app.add_flag("--no-overload", options.noOverload, "a file also fails if an overload lamp lights");
  app.add_flag("--loudness", options.loudness,
               "also measure each file's loudness on its own samples: integrated loudness (LUFS), "
               "loudness range (LU), the highest momentary and short-term loudness and when, each "
               "channel's true peak (dBTP) and when, and its sample peak (dBFS)");
  CLI::Option* target =
      app.add_option("--target", options.target,
                     "a file fails if its integrated loudness is outside this target +/- the "
                     "tolerance, or not measurable (implies --loudness)")
          ->check(CLI::Range(-70.0, 0.0))
          ->type_name("LUFS");
  CLI::Option* tolerance =
      app.add_option("--tolerance", options.tolerance,
                     "the target's tolerance either side (default 0.5, or the preset's)")
          ->check(CLI::Range(0.0, 20.0))
          ->type_name("LU");
  CLI::Option* maxTruePeak =
      app.add_option("--max-true-peak", options.maxTruePeak,
                     "a file fails if a channel's true peak is above this (implies --loudness)")
          ->check(CLI::Range(-70.0, 20.0))
          ->type_name("DBTP");
  // The help text and the list that --preset accepts are both built from LoudnessPresets, so a new
  // entry in the table shows up in both.
  std::string presets = "delivery limits at once (implies --loudness; --target, --tolerance and "
                        "--max-true-peak override its values):";
  std::vector<std::string> presetNames;
  for (const LoudnessPreset& preset : LoudnessPresets) {
    presetNames.emplace_back(preset.name);
    // snprintf cuts a longer line to 159 characters rather than writing past the buffer.
    char line[160];
    std::snprintf(line, sizeof line, "\n    %-10s %g %s +/- %g LU, true peak at most %g dBTP (%s)",
                  std::string(preset.name).c_str(), preset.target, std::string(preset.unit).c_str(),
                  preset.tolerance, preset.maxTruePeak, std::string(preset.what).c_str());
    presets += line;
  }
  CLI::Option* preset =
      app.add_option("--preset", options.preset, presets)->check(CLI::IsMember(presetNames))->type_name("NAME");
  app.add_option("--plot", options.plot,
                 "draw the needles over the whole programme into this .png or .svg (one file); "
                 "- for a PNG on standard output")
      ->type_name("PICTURE");
  CLI::Option* size = app.add_option("--size", options.size,
                                     "the picture's size in pixels (with --loudness " +
                                         std::to_string(DefaultPlotWidth) + "x" +
                                         std::to_string(DefaultLoudnessPlotHeight) + " by default)")
      ->type_name("WIDTHxHEIGHT")
      ->default_val(std::to_string(DefaultPlotWidth) + "x" + std::to_string(DefaultPlotHeight))
      ->check([](const std::string& text) -> std::string {
        int width = 0;
        int height = 0;
        char end = 0;
        // The %c after the second number catches trailing text: "800x600px" scans three items and
        // is refused, while "800x600" scans exactly two. Both sides are also held between the
        // least and most sizes.
        if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &end) != 2 ||
            width < LeastPlotWidth || height < LeastPlotHeight || width > MostPlotSide ||
            height > MostPlotSide) {
          return "the size is WIDTHxHEIGHT, from " + std::to_string(LeastPlotWidth) + "x" +
                 std::to_string(LeastPlotHeight) + " to " + std::to_string(MostPlotSide) + "x" +
                 std::to_string(MostPlotSide);
        }
        return "";
      });
  app.add_option("--threads", options.threads,
                 "use at most this many threads (default: one per core)")
      ->check(CLI::Range(1, 256))
      ->type_name("N");
  app.add_option("FILE", options.files,
                 "sound file with two channels, - for standard input; several with --summary")
      ->required()
      ->type_name("FILE");
  try {
    app.parse(argc, argv);
    // NaN passes any range.
    if (limit->count() > 0 && !std::isfinite(options.limitMark)) {
      throw CLI::ValidationError("--limit", "Value " + limit->results().front() + " is not a mark from 1 to 7");
    }
    // The same finiteness check for the three loudness numbers, so NaN or an infinity is refused
    // by name instead of slipping past a range check.
    for (const auto& [option, value] : {std::pair{target, options.target}, std::pair{tolerance, options.tolerance},
                                        std::pair{maxTruePeak, options.maxTruePeak}}) {
      if (option->count() > 0 && !std::isfinite(value)) {
        throw CLI::ValidationError(option->get_name(), "Value " + option->results().front() + " is not a number");
      }
    }
    // A tolerance given alone would have no target to widen, so it is refused rather than ignored.
    if (tolerance->count() > 0 && target->count() == 0 && preset->count() == 0) {
      throw CLI::ValidationError("--tolerance", "is the tolerance of a target: give --target or --preset too");
    }
    // Any loudness limit turns the measurement on, as the help says for --target, --max-true-peak
    // and --preset.
    options.loudness = options.loudness || target->count() > 0 || maxTruePeak->count() > 0 || preset->count() > 0;
    // The per-buffer CSV carries no loudness, so measuring it needs an output that reports it.
    if (options.loudness && !options.summary && !options.json && options.plot.empty()) {
      throw CLI::ValidationError("--loudness", "the loudness is reported by --summary, --json or --plot");
    }
    if (options.loudness && !options.plot.empty()) {
      // Only the default changes to the taller loudness size; a size the user gave is kept and
      // then checked against the least loudness height.
      if (size->count() == 0) {
        options.size = std::to_string(DefaultPlotWidth) + "x" + std::to_string(DefaultLoudnessPlotHeight);
      }
      int width = 0;
      int height = 0;
      // The size has already been validated, so both numbers are set; only the extra height rule
      // for two panels is checked here.
      std::sscanf(options.size.c_str(), "%dx%d", &width, &height);
      if (height < LeastLoudnessPlotHeight) {
        throw CLI::ValidationError("--size", "with the loudness the picture is at least " +
                                                 std::to_string(LeastLoudnessPlotHeight) + " pixels high");
      }
    }
    if (!options.plot.empty() && !PictureFormatOf(options.plot)) {
      throw CLI::ValidationError(
          "--plot", "the picture is a .png or .svg file (or - for a PNG on standard output), not " + options.plot);
    }
    // Both would go to standard output, mixing text with the PNG's bytes.
    if (options.plot == "-" && (options.summary || options.json)) {
      throw CLI::ValidationError("--plot", "- writes the picture to standard output; --summary and --json cannot go there too");
    }
    if (!options.plot.empty() && options.files.size() > 1) {
      throw CLI::ValidationError("--plot", "draws one file at a time");
    }
    if (options.files.size() > 1 && !options.summary && !options.json) {
      throw CLI::ValidationError("FILE", "the per-buffer CSV takes one file; --summary for several");
    }
    // Counts only the exact name "-"; a file written as ./- is an ordinary path.
    if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
      throw CLI::ValidationError("FILE", "standard input can be read once");
    }
  } catch (const CLI::CallForHelp& e) {
    // Help and similar requests are not errors: app.exit prints them and returns CLI11's status
    // for them.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Say(std::string(e.what()) + " (see --help)");
    return Error;
  }

  AnalysisSettings settings;
  // --law has been limited to 6 or 3, so the flag tells MidSideMode which of the two laws to use.
  settings.mode = options.ms ? MidSideMode(options.law == 6) : ChannelMode::AB;
  // A calibration the meter cannot use reads as 0 dB, as in the meter.
  if (auto parsed = ParseCalibration(options.cal, UserDecimalSeparator())) {
    settings.calibration = *parsed;
  } else {
    settings.calibration = 0.0;
    Say("warning: calibration \"" + options.cal + "\" is not a usable number; the meter uses 0 dB for it");
  }
  // The mark is set only when --limit was given, so the 0.0 default in Options never becomes a
  // limit.
  if (limit->count() > 0) settings.limit.mark = options.limitMark;
  settings.limit.overloadFails = options.noOverload;
  settings.loudness = options.loudness;
  // A preset sets all three values first; a --target, --tolerance or --max-true-peak given
  // alongside it then overrides just that value. For example, --preset r128 --tolerance 1 judges
  // -23 +/- 1 LU with a peak limit of -1 dBTP.
  if (const LoudnessPreset* chosen = FindLoudnessPreset(options.preset)) {
    settings.loudnessLimit = {chosen->target, chosen->tolerance, chosen->maxTruePeak};
  }
  if (target->count() > 0) settings.loudnessLimit.target = options.target;
  if (tolerance->count() > 0) settings.loudnessLimit.tolerance = options.tolerance;
  if (maxTruePeak->count() > 0) settings.loudnessLimit.maxTruePeak = options.maxTruePeak;
  // Per-buffer readings are kept only when a picture will be drawn from them.
  settings.keepReadings = !options.plot.empty();

  // With no summary, JSON or picture, the output is the per-buffer CSV of the single file.
  if (!options.summary && !options.json && options.plot.empty()) return RunCsv(options, settings);
  // hardware_concurrency can return 0 when the count is unknown, so at least one thread is used.
  const int threads = options.threads > 0 ? options.threads
                                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return RunSummaries(options, settings, threads);
}

}  // namespace

// What the system may refuse on the way (a thread, memory) ends the program
// with a line that says so and status 2, as any other error, not with an
// abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-analyse: the system refused what the analysis needed: %s\n", e.what());
    return Error;
  }
}
