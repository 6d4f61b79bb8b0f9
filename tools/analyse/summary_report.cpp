#include "tools/analyse/summary_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/analyse/line_text.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr uint64_t CentisecondsPerDay = 24 * 3600 * 100;
// A text summary lists this many lightings of a lamp; the JSON lists all.
constexpr size_t LightingsListed = 10;

std::string Printed(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string CentisecondsText(uint64_t centiseconds) {
  return Printed("%02llu:%02llu:%02llu.%02llu",
                 static_cast<unsigned long long>(centiseconds / 360000),
                 static_cast<unsigned long long>(centiseconds / 6000 % 60),
                 static_cast<unsigned long long>(centiseconds / 100 % 60),
                 static_cast<unsigned long long>(centiseconds % 100));
}

uint64_t Centiseconds(uint64_t frames, int sampleRate) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(frames) * 100 /
                               static_cast<unsigned>(sampleRate));
}

std::string TimeOfDay(uint64_t timeReference, uint64_t frames, int sampleRate) {
  return CentisecondsText(Centiseconds(timeReference + frames, sampleRate) % CentisecondsPerDay);
}

uint64_t FramesOfBuffers(long buffers) { return static_cast<uint64_t>(buffers) * FramesPerBuffer; }

double Seconds(uint64_t frames, int sampleRate) {
  return static_cast<double>(frames) / static_cast<double>(sampleRate);
}

// The mark a reading points at, with one decimal.
double RoundedMark(MeterReading reading) { return std::round(MarkOfReading(reading) * 10.0) / 10.0; }

std::string MarkText(double mark) {
  return mark == std::floor(mark) ? Printed("%.0f", mark) : Printed("%g", mark);
}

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
  return "";
}

std::string LimitText(const Limit& limit) {
  std::string text;
  if (limit.mark) text = "mark " + MarkText(*limit.mark);
  if (limit.overloadFails) text += text.empty() ? "no overload" : ", no overload";
  return text;
}

// "at 00:00:10.00 (10:00:10.00)": a buffer's start, and its time of day.
std::string AtText(const FileReport& report, long buffer) {
  std::string text = "at " + ClockTime(FramesOfBuffers(buffer), report.sampleRate);
  if (report.timeReference) {
    text += " (" + TimeOfDay(*report.timeReference, FramesOfBuffers(buffer), report.sampleRate) + ")";
  }
  return text;
}

std::string NeedleLine(const FileReport& report, const char* side, const char* channel,
                       const NeedleSummary& needle) {
  std::string line = Printed("  %s needle (%s): ", side, channel);
  if (needle.highestBuffer < 0) return line + "no sound\n";
  line += Printed("highest %d (mark %.1f) ", needle.highest, RoundedMark(needle.highest)) +
          AtText(report, needle.highestBuffer);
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
  line += Printed("lit %zu time%s: ", count, count == 1 ? "" : "s");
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
    highest.update(TimeJson(report, FramesOfBuffers(needle.highestBuffer)));
    json["highest"] = std::move(highest);
  }
  if (report.summary->TheLimit().mark) {
    const uint64_t frames = FramesOfBuffers(needle.buffersAboveLimit);
    json["above_limit"] = {{"buffers", needle.buffersAboveLimit},
                           {"time", ClockTime(frames, report.sampleRate)},
                           {"seconds", Seconds(frames, report.sampleRate)}};
  }
  return json;
}

Json LampJson(const FileReport& report, const char* channel, const LampSummary& lamp) {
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

}  // namespace

std::string ClockTime(uint64_t frames, int sampleRate) {
  return CentisecondsText(Centiseconds(frames, sampleRate));
}

std::string TextReport(const FileReport& report) {
  const std::string name = OneLineText(report.name);
  if (!report.error.empty()) return name + ": ERROR: " + OneLineText(report.error) + "\n";
  const ProgrammeSummary& summary = *report.summary;
  const Limit& limit = summary.TheLimit();
  std::string text = name;
  if (limit.mark || limit.overloadFails) {
    text += summary.Passes() ? ": PASS" : ": FAIL";
    text += " (limit: " + LimitText(limit) + ")";
  }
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
    if (limit.mark || limit.overloadFails) {
      json["limit"] = {{"mark", limit.mark ? Json(*limit.mark) : Json(nullptr)},
                       {"overload_fails", limit.overloadFails}};
      json["passes"] = summary.Passes();
    } else {
      json["limit"] = nullptr;
      json["passes"] = nullptr;
    }
    json["needles"] = {{"left", NeedleJson(report, LeftChannel(report.mode), summary.Left())},
                       {"right", NeedleJson(report, RightChannel(report.mode), summary.Right())}};
    json["lamps"] = {{"left", LampJson(report, LeftChannel(report.mode), summary.LampA())},
                     {"right", LampJson(report, RightChannel(report.mode), summary.LampB())}};
  }
  json["warnings"] = report.warnings;
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
