// quorvel-analyse --loudness and its limits, run as a user runs them: EBU's
// minimum requirements, the true peak between samples, the file's own
// samples and rate, the parts against one pass, the meter's figures left as
// they were, the limits and presets, the text and JSON.
#include <nlohmann/json.hpp>

#include <cmath>

#include "analyser_fixture.h"
#include "programme_material.h"

namespace {

using Json = nlohmann::json;

constexpr long Second = 48000;  // frames

double Amplitude(double dbfs) { return std::pow(10.0, dbfs / 20); }

// A stereo 1 kHz sine, the same on both channels, whose peak goes through
// `levels` (dBFS) for the seconds given, as EBU's test signals are made.
struct Stretch {
  double dbfs;
  double seconds;
};
long FramesOf(const std::vector<Stretch>& stretches, long rate = Second) {
  double seconds = 0;
  for (const Stretch& s : stretches) seconds += s.seconds;
  return std::lround(seconds * rate);
}
std::function<double(long, int)> Sines(const std::vector<Stretch>& stretches, long rate = Second) {
  std::vector<std::pair<long, double>> ends;  // frame, amplitude
  double seconds = 0;
  for (const Stretch& s : stretches) {
    seconds += s.seconds;
    ends.push_back({std::lround(seconds * rate), Amplitude(s.dbfs)});
  }
  return [ends, rate](long f, int) {
    const auto stretch = std::find_if(ends.begin(), ends.end(), [f](const auto& end) { return f < end.first; });
    return (stretch == ends.end() ? 0.0 : stretch->second) * std::sin(2 * M_PI * 1000.0 * f / rate);
  };
}

Json LoudnessOf(const Result& r, const std::string& what) {
  EXPECT_EQ(r.status, 0) << what << ": " << r.err;
  if (r.lines.size() != 1) {
    ADD_FAILURE() << what << ": " << r.out;
    return Json::object();
  }
  return Json::parse(r.lines[0])["loudness"];
}

TEST_F(Analyser, LoudnessMeetsEbuMinimumRequirements) {
  const struct {
    const char* name;
    std::vector<Stretch> signal;
    const char* figure;
    double expected;
    double within;
  } cases[] = {
      {"Tech 3341 case 1", {{-23, 20}}, "integrated_lufs", -23.0, 0.1},
      {"Tech 3341 case 2", {{-33, 20}}, "integrated_lufs", -33.0, 0.1},
      {"Tech 3341 case 3", {{-36, 10}, {-23, 60}, {-36, 10}}, "integrated_lufs", -23.0, 0.1},
      {"Tech 3341 case 4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, "integrated_lufs", -23.0, 0.1},
      {"Tech 3341 case 5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, "integrated_lufs", -23.0, 0.1},
      {"Tech 3342 case 1", {{-20, 20}, {-30, 20}}, "range_lu", 10.0, 1.0},
      {"Tech 3342 case 2", {{-20, 20}, {-15, 20}}, "range_lu", 5.0, 1.0},
      {"Tech 3342 case 3", {{-40, 20}, {-20, 20}}, "range_lu", 20.0, 1.0},
      {"Tech 3342 case 4", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, "range_lu", 15.0, 1.0},
  };
  for (const auto& c : cases) {
    const std::string file = WriteFloats("case.wav", FramesOf(c.signal), Sines(c.signal));
    // In one pass, and in parts where the file is long enough.
    for (const std::string threads : {"1", "8"}) {
      const std::string what = std::string(c.name) + ", --threads " + threads;
      const Json loudness = LoudnessOf(Run("--json --loudness --threads " + threads + " " + file), what);
      ASSERT_TRUE(loudness[c.figure].is_number()) << what << ": " << loudness;
      const double measured = loudness[c.figure];
      EXPECT_NEAR(measured, c.expected, c.within) << what;
      std::printf("%s: %s expected %.1f, measured %.2f\n", what.c_str(), c.figure, c.expected, measured);
    }
    fs::remove(file);
  }
}

// A 12 kHz sine at 48 kHz whose samples lie 45 degrees from its crests: the
// samples reach 3 dB below the crest, the true peak the crest itself. Above
// full scale in a floating-point file too, as the file holds it. The tone
// fades in and out over 20 ms, as a tone that starts at once overshoots.
TEST_F(Analyser, TruePeakReadsTheCrestBetweenTheSamples) {
  for (const double crest : {0.5, 1.5}) {
    const auto file = WriteFloats("crest.wav", 2 * Second, [crest](long f, int) {
      const double fade = std::min(1.0, std::min(f, 2 * Second - 1 - f) / (0.02 * Second));
      return fade * crest * std::cos(2 * M_PI * static_cast<double>(f % 4) / 4 + M_PI / 4);
    });
    const std::string what = "crest " + std::to_string(crest);
    const Json loudness = LoudnessOf(Run("--json --loudness " + file), what);
    const double crestDb = 20 * std::log10(crest);
    for (const char* channel : {"A", "B"}) {
      const double truePeak = loudness["true_peak"][channel]["dbtp"];
      EXPECT_GE(truePeak, crestDb - 0.4) << what << " " << channel;
      EXPECT_LE(truePeak, crestDb + 0.2) << what << " " << channel;
      EXPECT_NEAR(loudness["sample_peak"][channel]["dbfs"].get<double>(), crestDb - 3.01, 0.01) << what;
    }
  }
}

// Measured at the file's own precision and rate, not through the meter's
// 16 bits at 48 kHz.
TEST_F(Analyser, LoudnessIsMeasuredOnTheFilesOwnSamplesAndRate) {
  // -100 dBFS, below the least 16-bit step, in a 24-bit file.
  const auto quiet = WriteFloats("quiet.wav", 5 * Second, Sines({{-100, 5}}), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  const Json low = LoudnessOf(Run("--json --loudness " + quiet), "quiet");
  EXPECT_NEAR(low["sample_peak"]["A"]["dbfs"].get<double>(), -100.0, 0.1) << low;
  EXPECT_TRUE(low["integrated_lufs"].is_null()) << low;  // below the absolute gate

  // A sample that is not a number counts as full scale, as for the meter.
  const auto broken = WriteFloats("nan.wav", 2 * Second, [](long f, int c) {
    return f == Second && c == 0 ? std::nan("") : 0.0;
  });
  const Json withNan = LoudnessOf(Run("--json --loudness " + broken), "NaN");
  EXPECT_EQ(withNan["sample_peak"]["A"]["dbfs"], 0.0) << withNan;
  EXPECT_TRUE(withNan["sample_peak"]["B"]["dbfs"].is_null()) << withNan;
  EXPECT_TRUE(withNan["integrated_lufs"].is_number()) << withNan;

  // At 44.1 kHz: -40 dBFS, with -20 dBFS from 10.0 s to 11.0 s. Taken as
  // 48 kHz, the loudest windows would come 8 % early.
  const std::vector<Stretch> burst = {{-40, 10}, {-20, 1}, {-40, 9}};
  const auto file = WriteFloats("burst.wav", FramesOf(burst, 44100), Sines(burst, 44100), SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                44100);
  const Json loudness = LoudnessOf(Run("--json --loudness " + file), "44.1 kHz");
  const Json& momentary = loudness["momentary_max"];
  EXPECT_NEAR(momentary["lufs"].get<double>(), -20.0, 0.1) << loudness;
  EXPECT_GE(momentary["seconds"].get<double>(), 10.0) << loudness;
  EXPECT_LE(momentary["seconds"].get<double>(), 10.6) << loudness;
  const Json& shortTerm = loudness["short_term_max"];
  EXPECT_GE(shortTerm["seconds"].get<double>(), 8.0) << loudness;
  EXPECT_LE(shortTerm["seconds"].get<double>(), 10.0) << loudness;
}

// The program's own cuts (files read in parts by several threads, each
// part primed by a stretch read before it) against one pass: standard input
// is read in one pass.
TEST_F(Analyser, LoudnessReadInPartsIsTheLoudnessOfOnePass) {
  const long frames = 60 * Second + 777;
  for (const auto& [name, samples] : {std::pair{"speech.wav", material::Speech(frames, 3)},
                                      std::pair{"music.wav", material::Music(frames, 4)}}) {
    const auto file = WriteFloats(name, frames, [&samples = samples](long f, int c) { return samples[2 * f + c]; });
    const Json whole = LoudnessOf(Run("--json --loudness -", file), std::string(name) + " from standard input");
    for (const std::string threads : {"2", "4"}) {
      const std::string what = std::string(name) + ", " + threads + " threads";
      const Json parted = LoudnessOf(Run("--json --loudness --threads " + threads + " " + file), what);
      for (const char* figure : {"integrated_lufs", "range_lu"}) {
        EXPECT_NEAR(parted[figure].get<double>(), whole[figure].get<double>(), 0.001) << what << " " << figure;
      }
      for (const char* highest : {"momentary_max", "short_term_max"}) {
        EXPECT_NEAR(parted[highest]["lufs"].get<double>(), whole[highest]["lufs"].get<double>(), 0.001) << what;
        EXPECT_EQ(parted[highest]["time"], whole[highest]["time"]) << what << " " << highest;
      }
      EXPECT_EQ(parted["true_peak"], whole["true_peak"]) << what;
      EXPECT_EQ(parted["sample_peak"], whole["sample_peak"]) << what;
    }
  }
}

// The loudness reads each file's frames once for both the meter and itself;
// the meter's figures are those it gives without the loudness, in every
// encoding, in one pass and in parts.
TEST_F(Analyser, LoudnessLeavesTheMetersFiguresAsTheyWere) {
  const long frames = 30 * Second;
  const std::vector<double> music = material::Music(frames, 9);
  const auto sample = [&music](long f, int c) { return 1.4 * music[2 * f + c]; };
  // (libsndfile reads no FLAC from a pipe.)
  const struct {
    const char* name;
    int format;
    bool piped;
  } formats[] = {
      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true}, {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
      {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, true}, {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
      {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, true},    {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
      {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
  };
  for (const auto& format : formats) {
    const auto file = WriteFloats(format.name, frames, sample, format.format);
    const Json plain = Json::parse(Run("--json --threads 1 " + file).out);
    ASSERT_TRUE(plain.contains("needles")) << format.name << ": " << plain;
    std::vector<std::string> ways = {"--threads 1 " + file, "--threads 2 " + file};
    if (format.piped) ways.emplace_back("-");
    for (const std::string& way : ways) {
      const Result r = Run("--json --loudness " + way, file);
      ASSERT_EQ(r.status, 0) << format.name << " " << way << ": " << r.err;
      const Json json = Json::parse(r.out);
      for (const char* key : {"buffers", "frames", "needles", "lamps"}) {
        EXPECT_EQ(json[key], plain[key]) << format.name << " " << way << ": " << key;
      }
      EXPECT_TRUE(json["loudness"]["integrated_lufs"].is_number()) << format.name << " " << way;
    }
    fs::remove(file);
  }
}

TEST_F(Analyser, LoudnessLimitsAndPresetsDecideTheStatus) {
  const long frames = 20 * Second;
  auto tone = [&](const std::string& name, double dbfs) { return WriteFloats(name, frames, Sines({{dbfs, 20}})); };
  // A -23 dBFS tone (-23 LUFS) with 10 ms at a higher level at 10 s: the
  // loudness hardly moves, the peaks do.
  auto withBurst = [&](const std::string& name, double dbfs) {
    const auto base = Sines({{-23, 20}});
    const double amplitude = Amplitude(dbfs);
    return WriteFloats(name, frames, [base, amplitude](long f, int c) {
      if (f >= 10 * Second && f < 10 * Second + 480) return amplitude * std::sin(2 * M_PI * 1000.0 * f / Second);
      return base(f, c);
    });
  };
  const std::string at23 = tone("at23.wav", -23);
  const std::string at22 = tone("at22.4.wav", -22.4);
  const std::string at25 = tone("at25.9.wav", -25.9);
  const std::string at26 = tone("at26.2.wav", -26.2);
  const std::string hot = withBurst("hot.wav", -0.5);      // true peak -0.5 dBTP, above mark 6, lamps lit
  const std::string peaky = withBurst("peaky.wav", -3.0);  // true peak -3 dBTP, above mark 6
  const std::string silent = WriteFloats("silent.wav", 10 * Second, [](long, int) { return 0.0; });
  const struct {
    std::string file;
    std::string options;
    int status;
    std::vector<std::string> failed;
  } cases[] = {
      {at23, "--preset r128", 0, {}},
      {at22, "--preset r128", 1, {"loudness"}},
      {at22, "--preset r128-live", 0, {}},
      {at25, "--preset a85", 0, {}},
      {at26, "--preset a85", 1, {"loudness"}},
      {at23, "--preset r128 --target -20", 1, {"loudness"}},
      {at23, "--preset r128 --target -21 --tolerance 2", 0, {}},
      {at23, "--target -23.5", 0, {}},
      {at23, "--target -23.6", 1, {"loudness"}},
      {hot, "--preset r128", 1, {"true_peak"}},
      {hot, "--preset r128 --max-true-peak 0", 0, {}},
      {hot, "--max-true-peak -0.5", 0, {}},
      {hot, "--max-true-peak -0.6", 1, {"true_peak"}},
      {peaky, "--preset r128", 0, {}},
      {peaky, "--preset r128 --limit 6", 1, {"mark"}},
      {hot, "--preset r128 --limit 6 --no-overload", 1, {"mark", "overload", "true_peak"}},
      {silent, "--preset r128", 1, {"loudness"}},
      {silent, "--max-true-peak -1", 0, {}},
      {silent, "--loudness --limit 6", 0, {}},
  };
  for (const auto& c : cases) {
    const std::string what = c.file.substr(c.file.rfind('/') + 1) + " " + c.options;
    const Result r = Run("--json " + c.options + " " + c.file);
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    ASSERT_EQ(r.lines.size(), 1u) << what << ": " << r.out;
    const Json json = Json::parse(r.lines[0]);
    EXPECT_EQ(json["passes"], c.failed.empty()) << what;
    EXPECT_EQ(json["failed"], Json(c.failed)) << what;
    EXPECT_TRUE(json["loudness"].is_object()) << what;  // a loudness limit implies --loudness
    EXPECT_EQ(Run("--summary " + c.options + " " + c.file).status, c.status) << what;
  }
  // Silence has no integrated loudness: null, "not measurable", and no
  // target met.
  EXPECT_TRUE(Json::parse(Run("--json --loudness " + silent).out)["loudness"]["integrated_lufs"].is_null());
  const Result text = Run("--summary --preset r128 " + silent);
  ASSERT_GE(text.lines.size(), 7u) << text.out;
  EXPECT_EQ(text.lines[6], "  integrated loudness: not measurable (every block gated out), so not within -23 LUFS +/- 0.5 LU");
}

// The text gives one figure a line after the needles and lamps, each time
// also as the time of day; the head line names the limits failed; the JSON
// holds the same figures.
TEST_F(Analyser, LoudnessInTheTextAndTheJson) {
  // A on a rising tone, -40 to -20 dBFS in 15 s, then -40 dBFS to 20 s; B the
  // same 6 dB lower. The loudest 400 ms and 3 s end at 15 s.
  const auto file = WriteFloats(
      "ramp.wav", 20 * Second,
      [](long f, int c) {
        const double t = static_cast<double>(f) / Second;
        const double dbfs = (t < 15 ? -40 + 20 * t / 15 : -40) - (c == 1 ? 6 : 0);
        return Amplitude(dbfs) * std::sin(2 * M_PI * 1000 * t);
      },
      SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 10ull * 3600 * Second);
  const Result r = Run("--summary --preset r128 " + file);
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_EQ(r.lines.size(), 13u) << r.out;
  const Json loudness = Json::parse(Run("--json --preset r128 " + file).out)["loudness"];
  auto tenth = [](const Json& value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value.get<double>());
    return std::string(text);
  };
  EXPECT_EQ(r.lines[0], file + ": FAIL (limit: loudness -23 LUFS +/- 0.5 LU, true peak -1 dBTP; failed: loudness)");
  EXPECT_EQ(r.lines[6], "  integrated loudness: " + tenth(loudness["integrated_lufs"]) +
                            " LUFS, outside -23 LUFS +/- 0.5 LU");
  EXPECT_EQ(r.lines[7], "  loudness range: " + tenth(loudness["range_lu"]) + " LU");
  EXPECT_EQ(r.lines[8], "  highest momentary: " + tenth(loudness["momentary_max"]["lufs"]) +
                            " LUFS in the 0.4 s from 00:00:14.60 (10:00:14.60)");
  EXPECT_EQ(r.lines[9], "  highest short-term: " + tenth(loudness["short_term_max"]["lufs"]) +
                            " LUFS in the 3 s from 00:00:12.00 (10:00:12.00)");
  EXPECT_EQ(r.lines[10], "  true peak (A): -20.0 dBTP at 00:00:14.99 (10:00:14.99)");
  EXPECT_EQ(r.lines[11], "  true peak (B): -26.0 dBTP at 00:00:14.99 (10:00:14.99)");
  EXPECT_EQ(r.lines[12], "  sample peak: A -20.0 dBFS, B -26.0 dBFS");
  EXPECT_EQ(loudness["momentary_max"]["time_of_day"], "10:00:14.60");
  EXPECT_EQ(loudness["short_term_max"]["window_seconds"], 3.0);
  EXPECT_EQ(loudness["true_peak"]["A"]["seconds"], 14.99);

  // Below the target, above the true peak, and a needle above the mark.
  const Result three = Run("--summary --target -10 --max-true-peak -21 --limit 1 " + file);
  EXPECT_EQ(three.status, 1);
  ASSERT_EQ(three.lines.size(), 13u) << three.out;
  EXPECT_EQ(three.lines[0], file + ": FAIL (limit: mark 1, loudness -10 LUFS +/- 0.5 LU, true peak -21 dBTP; "
                                   "failed: mark 1, loudness, true peak)");
  EXPECT_EQ(three.lines[10], "  true peak (A): -20.0 dBTP at 00:00:14.99 (10:00:14.99), above -21 dBTP");
  EXPECT_EQ(three.lines[11], "  true peak (B): -26.0 dBTP at 00:00:14.99 (10:00:14.99)");
  // Without --loudness, neither lines nor a JSON member.
  EXPECT_EQ(Run("--summary " + file).lines.size(), 6u);
  EXPECT_FALSE(Json::parse(Run("--json " + file).out).contains("loudness"));
}

}  // namespace
