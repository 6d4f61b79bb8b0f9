/*
 * Turns one FileReport into either a few lines of text for a person or one JSON object on one line
 * for a script. Both forms share the same helpers for times: a frame count becomes hundredths of a
 * second (cut, not rounded), a buffer index or count becomes frames through FramesPerBuffer, and a
 * broadcast-wave time reference is added before wrapping at midnight. Both also share
 * FailedLimits, so the text and the JSON always give the same verdict. Whenever report.error is
 * empty, both dereference report.summary, so a caller must set the summary for every file without
 * an error.
 */
#include "tools/analyse/summary_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/analyse/line_text.h"

namespace {

using Json = nlohmann::ordered_json;

// Hundredths of a second in a day, 8,640,000. The time of day wraps modulo this, so a recording
// that runs past midnight starts again from 00:00.
constexpr uint64_t CentisecondsPerDay = 24 * 3600 * 100;
// A text summary lists this many lightings of a lamp; the JSON lists all.
constexpr size_t LightingsListed = 10;

// Formats into a 160-byte buffer. snprintf cuts longer text to 159 characters rather than writing
// past the buffer, so the formats used here must stay short.
std::string Printed(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Hours are not wrapped at 24. For example, 360,123 hundredths gives "01:00:01.23", and 9,000,000
// gives "25:00:00.00". Only TimeOfDay wraps, before it calls this.
std::string CentisecondsText(uint64_t centiseconds) {
  return Printed("%02llu:%02llu:%02llu.%02llu",
                 static_cast<unsigned long long>(centiseconds / 360000),
                 static_cast<unsigned long long>(centiseconds / 6000 % 60),
                 static_cast<unsigned long long>(centiseconds / 100 % 60),
                 static_cast<unsigned long long>(centiseconds % 100));
}

// The multiplication by 100 is done in 128 bits, so a 64-bit frame count cannot overflow before
// the division. The division truncates: 47,999 frames at 48000 gives 4,799,900 / 48000 = 99
// hundredths, shown as 0.99 s.
uint64_t Centiseconds(uint64_t frames, int sampleRate) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(frames) * 100 /
                               static_cast<unsigned>(sampleRate));
}

// The reference and the frames are added before converting, so truncation happens once. For
// example, a reference of 1,728,000,000 plus 480,000 frames at 48000 gives 3,601,000 hundredths,
// "10:00:10.00".
std::string TimeOfDay(uint64_t timeReference, uint64_t frames, int sampleRate) {
  return CentisecondsText(Centiseconds(timeReference + frames, sampleRate) % CentisecondsPerDay);
}

// Buffers are a fixed number of frames each, so a buffer index gives the frame at which that
// buffer starts.
uint64_t FramesOfBuffers(long buffers) { return static_cast<uint64_t>(buffers) * FramesPerBuffer; }

double Seconds(uint64_t frames, int sampleRate) {
  return static_cast<double>(frames) / static_cast<double>(sampleRate);
}

// The mark a reading points at, with one decimal.
double RoundedMark(MeterReading reading) { return std::round(MarkOfReading(reading) * 10.0) / 10.0; }

// A whole mark prints without decimals ("4"); any other mark prints in %g form ("4.5").
std::string MarkText(double mark) {
  return mark == std::floor(mark) ? Printed("%.0f", mark) : Printed("%g", mark);
}

// Both mid-side modes show the left needle as M and the right needle as S; only A/B mode uses A
// and B.
const char* LeftChannel(ChannelMode mode) { return mode == ChannelMode::AB ? "A" : "M"; }
const char* RightChannel(ChannelMode mode) { return mode == ChannelMode::AB ? "B" : "S"; }

const char* ModeText(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::AB:
      return "A/B";
    case ChannelMode::MidSideMinus6dB:
      return "M/S, M = (A+B) - 6dB";
    case ChannelMode::MidSideMinus3dB:
      return "M/S, M = (A+B) - 3dB";
  }
  // Reached only for a value outside the three listed modes, which gives an empty description.
  return "";
}

// Separates items with ", ". An empty list gives "".
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Dereferences target, so it must only be called when a target is set, as LimitTexts checks.
std::string LoudnessTargetText(const LoudnessLimit& limit) {
  return Printed("loudness %g LUFS +/- %g LU", *limit.target, limit.tolerance);
}

std::string TruePeakLimitText(const LoudnessLimit& limit) {
  return Printed("true peak %g dBTP", *limit.maxTruePeak);
}

// Every limit the file is judged by.
std::vector<std::string> LimitTexts(const FileReport& report) {
  // The texts come in the order mark, overload, loudness, true peak, which matches the order
  // FailedLimits reports failures in.
  const Limit& limit = report.summary->TheLimit();
  std::vector<std::string> texts;
  if (limit.mark) texts.push_back("mark " + MarkText(*limit.mark));
  if (limit.overloadFails) texts.emplace_back("no overload");
  if (report.loudnessLimit.target) texts.push_back(LoudnessTargetText(report.loudnessLimit));
  if (report.loudnessLimit.maxTruePeak) texts.push_back(TruePeakLimitText(report.loudnessLimit));
  return texts;
}

// Tests the same four conditions as LimitTexts, so it is true exactly when LimitTexts would give
// at least one text.
bool AnyLimit(const FileReport& report) {
  const Limit& limit = report.summary->TheLimit();
  return limit.mark || limit.overloadFails || report.loudnessLimit.target || report.loudnessLimit.maxTruePeak;
}

// A figure to a tenth, as it is judged.
std::string Tenth(double value) { return Printed("%.1f", ShownTenth(value)); }

// "00:00:10.00 (10:00:10.00)": a time from the file's start, and its time of
// day.
std::string TimeText(const FileReport& report, uint64_t frames) {
  std::string text = ClockTime(frames, report.sampleRate);
  if (report.timeReference) text += " (" + TimeOfDay(*report.timeReference, frames, report.sampleRate) + ")";
  return text;
}

// "at 00:00:10.00 (10:00:10.00)": a buffer's start, and its time of day.
std::string AtText(const FileReport& report, long buffer) {
  return "at " + TimeText(report, FramesOfBuffers(buffer));
}

std::string NeedleLine(const FileReport& report, const char* side, const char* channel,
                       const NeedleSummary& needle) {
  std::string line = Printed("  %s needle (%s): ", side, channel);
  // A negative highestBuffer is taken as no reading in the whole file.
  if (needle.highestBuffer < 0) return line + "no sound\n";
  line += Printed("highest %d (mark %.1f) ", needle.highest, RoundedMark(needle.highest)) +
          AtText(report, needle.highestBuffer);
  // The time spent above the mark is reported only when a mark limit is set, since the count is
  // measured against that mark.
  if (report.summary->TheLimit().mark) {
    line += "; above mark " + MarkText(*report.summary->TheLimit().mark) + " for " +
            ClockTime(FramesOfBuffers(needle.buffersAboveLimit), report.sampleRate);
  }
  return line + "\n";
}

std::string LampLine(const FileReport& report, const char* side, const char* channel,
                     const LampSummary& lamp) {
  std::string line = Printed("  %s lamp (%s): ", side, channel);
  const size_t count = lamp.lightings.size();
  if (count == 0) return line + "never lit\n";
  // The count covers every lighting, even when only some of them are listed.
  line += Printed("lit %zu time%s: ", count, count == 1 ? "" : "s");
  // Lists at most LightingsListed lightings. For example, 13 lightings lists the first 10, then "
  // and 3 more".
  for (size_t i = 0; i < std::min(count, LightingsListed); ++i) {
    const LampLighting& lit = lamp.lightings[i];
    if (i > 0) line += ", ";
    line += AtText(report, lit.startBuffer) +
            Printed(" for %.2f s", Seconds(FramesOfBuffers(lit.buffers), report.sampleRate));
  }
  if (count > LightingsListed) line += Printed(" and %zu more", count - LightingsListed);
  if (lamp.litAtEnd) line += " (still lit at the end)";
  return line + "\n";
}

// The loudness's lines, after the needles and lamps: one figure a line.
std::string LoudnessLines(const FileReport& report) {
  const LoudnessFigures& figures = *report.loudness;
  const LoudnessLimit& limit = report.loudnessLimit;
  std::string text = "  integrated loudness: ";
  if (figures.integrated) {
    text += Tenth(*figures.integrated) + " LUFS";
  } else {
    text += "not measurable (every block gated out)";
  }
  // A measured figure is said to be "outside" the range; an unmeasurable one is "so not within"
  // it. This dereferences limit.target, so it relies on MeetsTarget failing only when a target is
  // set.
  if (!MeetsTarget(figures, limit)) {
    text += Printed(figures.integrated ? ", outside %g LUFS +/- %g LU" : ", so not within %g LUFS +/- %g LU",
                    *limit.target, limit.tolerance);
  }
  text += "\n  loudness range: " + (figures.range ? Tenth(*figures.range) + " LU" : "not measurable") + "\n";
  // A small table lets the momentary and short-term maxima share one formatting loop. Its
  // references bind to the optionals inside figures, so nothing is copied.
  const struct {
    const char* name;
    const std::optional<HighestLoudness>& highest;
    const char* window;
  } windows[] = {{"momentary", figures.momentary, "0.4 s"}, {"short-term", figures.shortTerm, "3 s"}};
  for (const auto& window : windows) {
    text += Printed("  highest %s: ", window.name);
    if (window.highest) {
      text += Tenth(window.highest->lufs) + " LUFS in the " + window.window + " from " +
              TimeText(report, static_cast<uint64_t>(window.highest->windowStart));
    } else {
      text += "not measurable";
    }
    text += "\n";
  }
  for (size_t channel = 0; channel < 2; ++channel) {
    const LoudnessPeak& peak = figures.truePeak[channel];
    text += Printed("  true peak (%s): ", channel == 0 ? "A" : "B");
    // Any level for which PeakDb gives no figure is written as silent, with no time.
    if (const std::optional<double> db = PeakDb(peak.level)) {
      text += Tenth(*db) + " dBTP at " + TimeText(report, static_cast<uint64_t>(peak.frame));
      if (AboveTruePeakLimit(peak, limit)) text += Printed(", above %g dBTP", *limit.maxTruePeak);
    } else {
      text += "silent";
    }
    text += "\n";
  }
  text += "  sample peak:";
  for (size_t channel = 0; channel < 2; ++channel) {
    const std::optional<double> db = PeakDb(figures.samplePeak[channel]);
    // The first channel gets " A " and the second ", B ", so the line reads "sample peak: A x
    // dBFS, B y dBFS".
    text += Printed("%s %s ", channel == 0 ? "" : ",", channel == 0 ? "A" : "B") +
            (db ? Tenth(*db) + " dBFS" : "silent");
  }
  return text + "\n";
}

// Builds time, seconds and, only with a time reference, time_of_day. Callers merge these keys into
// their own objects with update.
Json TimeJson(const FileReport& report, uint64_t frames) {
  Json time = {{"time", ClockTime(frames, report.sampleRate)},
               {"seconds", Seconds(frames, report.sampleRate)}};
  if (report.timeReference) {
    time["time_of_day"] = TimeOfDay(*report.timeReference, frames, report.sampleRate);
  }
  return time;
}

Json NeedleJson(const FileReport& report, const char* channel, const NeedleSummary& needle) {
  Json json = {{"channel", channel}};
  if (needle.highestBuffer < 0) {
    json["highest"] = nullptr;
  } else {
    Json highest = {{"reading", needle.highest},
                    {"mark", RoundedMark(needle.highest)},
                    {"buffer", needle.highestBuffer}};
    // update merges the time keys into the same object as the reading and buffer, rather than
    // nesting them.
    highest.update(TimeJson(report, FramesOfBuffers(needle.highestBuffer)));
    json["highest"] = std::move(highest);
  }
  // As in the text, above_limit appears only when a mark limit is set; otherwise the key is
  // absent.
  if (report.summary->TheLimit().mark) {
    const uint64_t frames = FramesOfBuffers(needle.buffersAboveLimit);
    json["above_limit"] = {{"buffers", needle.buffersAboveLimit},
                           {"time", ClockTime(frames, report.sampleRate)},
                           {"seconds", Seconds(frames, report.sampleRate)}};
  }
  return json;
}

Json LampJson(const FileReport& report, const char* channel, const LampSummary& lamp) {
  // Unlike the text summary, the JSON lists every lighting.
  Json lightings = Json::array();
  for (const LampLighting& lit : lamp.lightings) {
    Json one = {{"buffer", lit.startBuffer}};
    one.update(TimeJson(report, FramesOfBuffers(lit.startBuffer)));
    one["buffers"] = lit.buffers;
    one["duration_seconds"] = Seconds(FramesOfBuffers(lit.buffers), report.sampleRate);
    lightings.push_back(std::move(one));
  }
  return {{"channel", channel},
          {"times_lit", lamp.lightings.size()},
          {"lit_at_end", lamp.litAtEnd},
          {"lightings", std::move(lightings)}};
}

Json NumberOrNull(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

Json LoudnessJson(const FileReport& report) {
  const LoudnessFigures& figures = *report.loudness;
  auto highestJson = [&](const std::optional<HighestLoudness>& highest, double windowSeconds) {
    if (!highest) return Json(nullptr);
    Json json = {{"lufs", highest->lufs}};
    json.update(TimeJson(report, static_cast<uint64_t>(highest->windowStart)));
    json["window_seconds"] = windowSeconds;
    return json;
  };
  Json truePeak = Json::object();
  Json samplePeak = Json::object();
  for (size_t channel = 0; channel < 2; ++channel) {
    const char* name = channel == 0 ? "A" : "B";
    const LoudnessPeak& peak = figures.truePeak[channel];
    Json one = {{"dbtp", NumberOrNull(PeakDb(peak.level))}};
    // A time is given only for a level above zero. For zero, dbtp is null and no time keys are
    // added.
    if (peak.level > 0.0) one.update(TimeJson(report, static_cast<uint64_t>(peak.frame)));
    truePeak[name] = std::move(one);
    samplePeak[name] = {{"dbfs", NumberOrNull(PeakDb(figures.samplePeak[channel]))}};
  }
  return {{"integrated_lufs", NumberOrNull(figures.integrated)},
          {"range_lu", NumberOrNull(figures.range)},
          {"momentary_max", highestJson(figures.momentary, 0.4)},
          {"short_term_max", highestJson(figures.shortTerm, 3.0)},
          {"true_peak", std::move(truePeak)},
          {"sample_peak", std::move(samplePeak)}};
}

}  // namespace

// Mark and overload are always asked of the summary. Loudness and true peak are checked only when
// loudness was measured, so a loudness limit without measured figures never fails.
std::vector<std::string> FailedLimits(const FileReport& report) {
  std::vector<std::string> failed;
  const ProgrammeSummary& summary = *report.summary;
  if (!summary.PassesMark()) failed.emplace_back("mark");
  if (!summary.PassesOverload()) failed.emplace_back("overload");
  if (report.loudness) {
    if (!MeetsTarget(*report.loudness, report.loudnessLimit)) failed.emplace_back("loudness");
    if (!MeetsTruePeak(*report.loudness, report.loudnessLimit)) failed.emplace_back("true peak");
  }
  return failed;
}

std::string ClockTime(uint64_t frames, int sampleRate) {
  return CentisecondsText(Centiseconds(frames, sampleRate));
}

std::string TextReport(const FileReport& report) {
  const std::string name = OneLineText(report.name);
  // A file that could not be analysed gets only its name and the error, on one line.
  if (!report.error.empty()) return name + ": ERROR: " + OneLineText(report.error) + "\n";
  const ProgrammeSummary& summary = *report.summary;
  std::string text = name;
  if (AnyLimit(report)) {
    // With several limits, a failure names those failed.
    const std::vector<std::string> limits = LimitTexts(report);
    std::vector<std::string> failed = FailedLimits(report);
    text += failed.empty() ? ": PASS" : ": FAIL";
    text += " (limit: " + Joined(limits);
    // Failed limits are named only when more than one limit is set, since with a single limit the
    // limit text already says what failed. A failed mark is given its value, for example "mark 5".
    if (!failed.empty() && limits.size() > 1) {
      for (std::string& which : failed) {
        if (which == "mark") which += " " + MarkText(*summary.TheLimit().mark);
      }
      text += "; failed: " + Joined(failed);
    }
    text += ")";
  }
  // The second line states length, rate, channel mode and calibration, plus the start's time of
  // day when the file carries a reference.
  text += "\n  length " + ClockTime(report.frames, report.sampleRate) +
          Printed(" at %d frames/s; %s; mark 4 = %g dBFS", report.sampleRate, ModeText(report.mode),
                  report.calibration);
  if (report.timeReference) {
    text += "; starts at " + TimeOfDay(*report.timeReference, 0, report.sampleRate);
  }
  text += "\n";
  text += NeedleLine(report, "left", LeftChannel(report.mode), summary.Left());
  text += NeedleLine(report, "right", RightChannel(report.mode), summary.Right());
  text += LampLine(report, "left", LeftChannel(report.mode), summary.LampA());
  text += LampLine(report, "right", RightChannel(report.mode), summary.LampB());
  if (report.loudness) text += LoudnessLines(report);
  return text;
}

std::string JsonReport(const FileReport& report) {
  Json json = {{"file", report.name}};
  if (!report.error.empty()) {
    json["error"] = report.error;
  } else {
    const ProgrammeSummary& summary = *report.summary;
    const Limit& limit = summary.TheLimit();
    json["sample_rate"] = report.sampleRate;
    json["frames"] = report.frames;
    json["buffers"] = summary.Buffers();
    json["length"] = ClockTime(report.frames, report.sampleRate);
    json["length_seconds"] = Seconds(report.frames, report.sampleRate);
    json["channels"] = ModeText(report.mode);
    json["calibration_dbfs"] = report.calibration;
    if (report.timeReference) {
      json["time_reference"] = {
          {"samples", *report.timeReference},
          {"time_of_day", TimeOfDay(*report.timeReference, 0, report.sampleRate)}};
    } else {
      json["time_reference"] = nullptr;
    }
    // The limit keys exist only when some limit is set. Otherwise limit and passes are both null,
    // which is different from passing.
    if (AnyLimit(report)) {
      json["limit"] = {{"mark", limit.mark ? Json(*limit.mark) : Json(nullptr)},
                       {"overload_fails", limit.overloadFails}};
      // The loudness limit keys appear only when loudness was asked for. The tolerance is null
      // unless a target is set, since it means nothing without one.
      if (report.loudnessAsked) {
        const LoudnessLimit& loudness = report.loudnessLimit;
        json["limit"]["loudness_target_lufs"] = NumberOrNull(loudness.target);
        json["limit"]["loudness_tolerance_lu"] = loudness.target ? Json(loudness.tolerance) : Json(nullptr);
        json["limit"]["max_true_peak_dbtp"] = NumberOrNull(loudness.maxTruePeak);
      }
      std::vector<std::string> failed = FailedLimits(report);
      json["passes"] = failed.empty();
      // Spaces become underscores so failure names work as identifiers: "true peak" becomes
      // "true_peak".
      for (std::string& which : failed) std::replace(which.begin(), which.end(), ' ', '_');
      json["failed"] = failed;
    } else {
      json["limit"] = nullptr;
      json["passes"] = nullptr;
    }
    json["needles"] = {{"left", NeedleJson(report, LeftChannel(report.mode), summary.Left())},
                       {"right", NeedleJson(report, RightChannel(report.mode), summary.Right())}};
    json["lamps"] = {{"left", LampJson(report, LeftChannel(report.mode), summary.LampA())},
                     {"right", LampJson(report, RightChannel(report.mode), summary.LampB())}};
    // loudness is absent when not asked for, and null when asked for but not measured.
    if (report.loudnessAsked) json["loudness"] = report.loudness ? LoudnessJson(report) : Json(nullptr);
  }
  // Warnings are written even for a file with an error.
  json["warnings"] = report.warnings;
  // An indent of -1 writes everything on one line. The replace handler writes U+FFFD for bytes
  // that are not valid UTF-8, instead of throwing.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
