// quorvel-analyse --summary, --json and --limit, run as a user runs them.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "analyser_fixture.h"
#include "metering/scale_law.h"

namespace {

using Json = nlohmann::json;

// Frames in one second at the default rate of 48000 frames/s. The meter works in buffers of 600
// frames (see the bursts below), so one second is 80 buffers.
constexpr long Second = 48000;  // frames

// The amplitude of a square wave that the meter, at -12 dB (divisor 13),
// reads as `reading`: a steady magnitude M settles at M - 19 in a buffer,
// which must fall on the first table slot that gives the reading.
int16_t AmplitudeReading(ScaleUnit reading) {
  // Built fresh for each call, so the test reads the same table that the meter's scale law gives.
  ScaleTableSlots table{};
  BuildScaleTable(table);
  // The search covers slots 0 through ScaleTableLastIndex inclusive and takes the first slot that
  // holds the reading. The amplitude therefore lands on the lowest index that shows it, not on an
  // index further up a run of equal readings.
  const auto slot = std::find(table.begin(), table.begin() + ScaleTableLastIndex + 1, reading);
  // A reading that no slot holds fails the test here.
  EXPECT_NE(slot, table.begin() + ScaleTableLastIndex + 1) << reading;
  // The inverse of the settling shown in the comment above. For slot 1258 the amplitude is 13 *
  // 1258 + 19 = 16373, which settles at 16354, and 16354 / 13 = 1258 exactly. The index is then
  // hit exactly rather than rounded into.
  return static_cast<int16_t>(13 * (slot - table.begin()) + 19);
}

// A: silence, a tone from 10.00 s to 11.00 s that reads `left`, silence to
// 12 s; B the same reading `right`.
std::function<int16_t(long, int)> ToneAtTenSeconds(ScaleUnit left, ScaleUnit right) {
  // Both amplitudes are worked out once, outside the lambda, so each table lookup runs once and
  // not once per frame.
  const int16_t a = AmplitudeReading(left);
  const int16_t b = AmplitudeReading(right);
  return [a, b](long f, int c) -> int16_t {
    // The tone covers frames 480000 up to but not including 528000, which is buffers 800 to 879.
    if (f < 10 * Second || f >= 11 * Second) return 0;
    // Channel 0 (A) takes the left amplitude and every other channel takes the right one.
    return Square(f, c == 0 ? a : b);
  };
}

// Needle readings and lamp lightings worked out from the per-buffer CSV.
struct FromCsv {
  // A reading of 0 never beats the start, so firstBuffer stays -1 for a needle that never rises
  // above 0.
  int highest[2] = {0, 0};
  long firstBuffer[2] = {-1, -1};
  // Lightings are kept in the order they occur. A lamp still lit when the file ends is closed at
  // the total buffer count.
  std::vector<std::pair<long, long>> lightings[2];  // start buffer, buffers
};

// Each line after the header is one buffer, and buffers are numbered from 0 in line order. Fields
// 6 and 7 are the left and right needles, and fields 8 and 9 are the two lamps, following the CSV
// header.
FromCsv ReadCsv(const std::vector<std::string>& lines) {
  FromCsv csv;
  bool lit[2] = {false, false};
  long buffer = 0;
  // Starting at 1 skips the header line, while `buffer` counts from 0 alongside.
  for (size_t i = 1; i < lines.size(); ++i, ++buffer) {
    std::vector<std::string> fields;
    std::stringstream line(lines[i]);
    for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
    // getline drops a trailing empty field. A held line ending "254,254,," gives only nine fields,
    // so padding to ten keeps fields[9] readable as an empty lamp.
    fields.resize(10);
    for (int needle = 0; needle < 2; ++needle) {
      const int reading = std::stoi(fields[6 + needle]);
      // Strictly greater, so a later buffer that only equals the highest reading does not move
      // firstBuffer.
      if (reading > csv.highest[needle]) {
        csv.highest[needle] = reading;
        csv.firstBuffer[needle] = buffer;
      }
      const std::string& lamp = fields[8 + needle];
      // A lamp that turns lit while already lit opens no second lighting. The length is filled in
      // when it goes dark.
      if (lamp == "lit" && !lit[needle]) csv.lightings[needle].push_back({buffer, 0});
      if (lamp == "dark" && lit[needle]) {
        // The length is the number of buffers from the one that lit it to the one that shows dark,
        // counting the first but not the last.
        csv.lightings[needle].back().second = buffer - csv.lightings[needle].back().first;
      }
      // An empty lamp field means the hold keeps the lamp as it was, so the state changes only on
      // "lit" or "dark".
      if (!lamp.empty()) lit[needle] = lamp == "lit";
    }
  }
  for (int needle = 0; needle < 2; ++needle) {
    // By now `buffer` equals the number of data lines, so a lighting still open runs to the end of
    // the file.
    if (lit[needle]) csv.lightings[needle].back().second = buffer - csv.lightings[needle].back().first;
  }
  return csv;
}

TEST_F(Analyser, SummaryGivesEachNeedlesHighestMarkAndWhenItFirstCame) {
  const auto file = Write("tone.wav", 12 * Second, 2, ToneAtTenSeconds(130, 204));
  const Result r = Run("--summary " + file);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One line naming the file, one line on length and scale, then one line for each needle and one
  // for each lamp.
  ASSERT_EQ(r.lines.size(), 6u) << r.out;
  EXPECT_EQ(r.lines[0], file);
  EXPECT_EQ(r.lines[1], "  length 00:00:12.00 at 48000 frames/s; A/B; mark 4 = -12 dBFS");
  EXPECT_EQ(r.lines[2], "  left needle (A): highest 130 (mark 4.0) at 00:00:10.00");
  EXPECT_EQ(r.lines[3], "  right needle (B): highest 204 (mark 6.0) at 00:00:10.00");
  EXPECT_EQ(r.lines[4], "  left lamp (A): never lit");
  EXPECT_EQ(r.lines[5], "  right lamp (B): never lit");
  // The same from standard input, read in one pass.
  const Result piped = Run("--summary -", file);
  ASSERT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(piped.lines.size(), 6u) << piped.out;
  EXPECT_EQ(piped.lines[0], "standard input");
  // Only the first line, which names the source, may differ between the two runs.
  EXPECT_TRUE(std::equal(r.lines.begin() + 1, r.lines.end(), piped.lines.begin() + 1)) << piped.out;
}

TEST_F(Analyser, SummaryAgreesWithTheCsvInEveryModeAndHoweverSplit) {
  // 40 s of programme: tones that swell and fade differently on A and B,
  // now and then a burst that overloads one channel, the other, or both
  // (in M/S, the side only when A and B are opposed). Long enough to be
  // read in two parts.
  auto programme = [](long f, int c) -> int16_t {
    const double t = static_cast<double>(f) / Second;
    // A swell between 0 and 1 that moves at a different slow rate on each channel, so the two
    // needles and their highest readings part ways.
    const double swell = 0.5 + 0.5 * std::sin(t * (c == 0 ? 0.9 : 1.7));
    // 440 Hz on A and 660 Hz on B, peaking at 20000, which stays below the level that lights a
    // lamp.
    double v = 20000 * swell * std::sin(t * (c == 0 ? 2 * M_PI * 440 : 2 * M_PI * 660));
    const long second = f / Second;
    // The burst fills the first 4800 frames (0.1 s) of seconds 3, 10, 17, 24, 31 and 38. In odd
    // seconds (3, 17, 31) B is -32000 against A's +32000, so only those bursts are opposed.
    if (f % Second < 4800 && second % 7 == 3) v = c == 0 ? 32000 : (second % 2 ? -32000 : 32000);
    return static_cast<int16_t>(v);
  };
  // 40 s plus 123 frames is 3200 whole buffers and a 123-frame buffer padded with silence, 3201
  // buffers in all. The extra frames check the last partial buffer.
  const std::string wav = Write("programme.wav", 40 * Second + 123, 2, programme);
  // The same samples as FLAC, so the reference CSV from the WAV must also match the other format.
  const std::string flac = Write("programme.flac", 40 * Second + 123, 2, programme, 48000,
                                 SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  for (const std::string mode : {"", "--ms", "--ms --law 3", "--law 3"}) {
    // The reference is the per-buffer CSV of the WAV in the same mode, at the default thread
    // count.
    const FromCsv csv = ReadCsv(Run(mode + " " + wav).lines);
    for (const std::string& file : {wav, flac}) {
      // Two threads split the file into parts, so the highest marks and lightings must come out
      // the same however the work is divided.
      for (const std::string threads : {"1", "2"}) {
        const std::string arguments = mode + " --json --threads " + threads + " " + file;
        const Result r = Run(arguments);
        ASSERT_EQ(r.status, 0) << arguments << ": " << r.err;
        const Json json = Json::parse(r.out);
        EXPECT_EQ(json["buffers"], 3201) << arguments;
        for (int needle = 0; needle < 2; ++needle) {
          const char* side = needle == 0 ? "left" : "right";
          const Json& highest = json["needles"][side]["highest"];
          EXPECT_EQ(highest["reading"], csv.highest[needle]) << arguments << " " << side;
          EXPECT_EQ(highest["buffer"], csv.firstBuffer[needle]) << arguments << " " << side;
          std::vector<std::pair<long, long>> lightings;
          for (const Json& lit : json["lamps"][side]["lightings"]) {
            lightings.push_back({lit["buffer"], lit["buffers"]});
          }
          EXPECT_EQ(lightings, csv.lightings[needle]) << arguments << " " << side;
        }
      }
    }
  }
}

TEST_F(Analyser, SummaryCountsEachOverloadAndHowLongTheLampStayedLit) {
  // A overloads in buffer 160 (2.00 s) and in buffers 400 to 439 (5.00 s);
  // B in buffers 800 and 801 (10.00 s). A lamp goes dark 15 buffers after
  // the last buffer that overloaded it.
  auto bursts = [](long f, int c) -> int16_t {
    // Buffers of 600 frames: buffer 160 starts at 96000 frames, which is 2.00 s.
    const long buffer = f / 600;
    const bool loud = c == 0 ? buffer == 160 || (buffer >= 400 && buffer < 440)
                             : buffer == 800 || buffer == 801;
    // A full square of 32000 overloads the channel. All other buffers are silent.
    return loud ? Square(f, 32000) : int16_t{0};
  };
  const auto file = Write("bursts.wav", 12 * Second, 2, bursts);
  const Result text = Run("--summary " + file);
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(text.lines.size(), 6u) << text.out;
  // The last overload was in buffer 160, so the lamp goes dark at 175: 15 buffers, 0.1875 s,
  // printed as 0.19. For buffers 400 to 439 it goes dark at 454: 54 buffers, 0.675 s, printed as
  // 0.68.
  EXPECT_EQ(text.lines[4], "  left lamp (A): lit 2 times: at 00:00:02.00 for 0.19 s, at 00:00:05.00 for 0.68 s");
  // B last overloads in buffer 801, so the lamp goes dark at 816: 16 buffers from 800, which is
  // 0.20 s.
  EXPECT_EQ(text.lines[5], "  right lamp (B): lit 1 time: at 00:00:10.00 for 0.20 s");

  const Result r = Run("--json " + file);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json lamps = Json::parse(r.out)["lamps"];
  const struct {
    const char* lamp;
    size_t index;
    long buffer;
    const char* time;
    long buffers;
    double seconds;
  } expected[] = {{"left", 0, 160, "00:00:02.00", 15, 0.1875},
                  {"left", 1, 400, "00:00:05.00", 54, 0.675},
                  {"right", 0, 800, "00:00:10.00", 16, 0.2}};
  EXPECT_EQ(lamps["left"]["times_lit"], 2);
  EXPECT_EQ(lamps["right"]["times_lit"], 1);
  for (const auto& e : expected) {
    // at() throws if fewer lightings come back than expected, so a missing lighting fails the test
    // rather than reading out of range.
    const Json& lit = lamps[e.lamp]["lightings"].at(e.index);
    EXPECT_EQ(lit["buffer"], e.buffer) << e.lamp << e.index;
    EXPECT_EQ(lit["time"], e.time) << e.lamp << e.index;
    EXPECT_EQ(lit["buffers"], e.buffers) << e.lamp << e.index;
    EXPECT_DOUBLE_EQ(lit["duration_seconds"].get<double>(), e.seconds) << e.lamp << e.index;
  }
}

TEST_F(Analyser, JsonParsesAndHoldsTheFiguresOfTheText) {
  const auto file = Write("tone.wav", 12 * Second, 2, ToneAtTenSeconds(130, 204));
  const Result r = Run("--json --limit 5.5 " + file);
  // Status 1 is a FAIL verdict: the right needle's mark 6.0 is above the limit of 5.5.
  ASSERT_EQ(r.status, 1) << r.err;
  ASSERT_EQ(r.lines.size(), 1u);
  // Checks that the JSON is well formed with a second, independent parser, beyond the nlohmann
  // parse below.
  EXPECT_EQ(std::system(("python3 -m json.tool " + (dir_ / "out").string() + " >/dev/null").c_str()), 0);
  const Json json = Json::parse(r.out);
  EXPECT_EQ(json["file"], file);
  EXPECT_EQ(json["length"], "00:00:12.00");
  EXPECT_EQ(json["passes"], false);
  EXPECT_EQ(json["limit"]["mark"], 5.5);
  const Json& left = json["needles"]["left"];
  const Json& right = json["needles"]["right"];
  EXPECT_EQ(left["highest"]["reading"], 130);
  EXPECT_EQ(left["highest"]["mark"], 4.0);
  EXPECT_EQ(left["highest"]["time"], "00:00:10.00");
  EXPECT_EQ(left["above_limit"]["seconds"], 0.0);
  EXPECT_EQ(right["highest"]["reading"], 204);
  EXPECT_EQ(right["highest"]["mark"], 6.0);
  EXPECT_EQ(right["highest"]["time"], "00:00:10.00");
  // From 10.00 s for a second at 204, then falling a unit a buffer to 187.
  EXPECT_EQ(right["above_limit"]["buffers"], 80 + 16);
  // 96 buffers of 600 frames is 57600 frames, which is 1.20 s.
  EXPECT_EQ(right["above_limit"]["time"], "00:00:01.20");

  const Result text = Run("--summary --limit 5.5 " + file);
  ASSERT_EQ(text.lines.size(), 6u) << text.out;
  EXPECT_EQ(text.lines[0], file + ": FAIL (limit: mark 5.5)");
  EXPECT_EQ(text.lines[2], "  left needle (A): highest 130 (mark 4.0) at 00:00:10.00; above mark 5.5 for 00:00:00.00");
  EXPECT_EQ(text.lines[3], "  right needle (B): highest 204 (mark 6.0) at 00:00:10.00; above mark 5.5 for 00:00:01.20");
}

TEST_F(Analyser, JsonKeepsAnyFileNameWellFormed) {
  // A quote, a backslash, a tab and two bytes that are not valid UTF-8.
  const std::string odd = "odd \"name\" \\ \t\xff\xfe.wav";
  const auto file = Write(odd, 600, 2, [](long, int) { return int16_t{0}; });
  // The single quotes keep the shell from splitting or reading the name.
  const Result r = Run("--json '" + file + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::system(("python3 -m json.tool " + (dir_ / "out").string() + " >/dev/null").c_str()), 0)
      << r.out;
  // The quote, backslash and tab survive as JSON escapes. Each invalid byte comes back as U+FFFD.
  EXPECT_EQ(Json::parse(r.out)["file"], (dir_ / "odd \"name\" \\ \t\xef\xbf\xbd\xef\xbf\xbd.wav").string());
}

TEST_F(Analyser, BroadcastWaveTimeGivesTheTimeOfDay) {
  // The broadcast-wave time reference counts samples, so ten hours is 10 * 3600 * 48000.
  const uint64_t tenOClock = 10ull * 3600 * Second;
  const auto file = Write("bwf.wav", 12 * Second, 2, ToneAtTenSeconds(130, 204), 48000,
                          SF_FORMAT_WAV | SF_FORMAT_PCM_16, tenOClock);
  const Result text = Run("--summary " + file);
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(text.lines.size(), 6u) << text.out;
  EXPECT_NE(text.lines[1].find("; starts at 10:00:00.00"), std::string::npos) << text.lines[1];
  // The time of day is the time reference plus the offset into the file.
  EXPECT_EQ(text.lines[2], "  left needle (A): highest 130 (mark 4.0) at 00:00:10.00 (10:00:10.00)");

  const Json json = Json::parse(Run("--json " + file).out);
  EXPECT_EQ(json["time_reference"]["samples"], tenOClock);
  EXPECT_EQ(json["needles"]["right"]["highest"]["time_of_day"], "10:00:10.00");
}

TEST_F(Analyser, LimitPassesAtTheMarkAndFailsAboveIt) {
  const struct {
    ScaleUnit reading;
    std::string options;
    int status;
  } cases[] = {
      {203, "--limit 6", 0}, {204, "--limit 6", 0}, {205, "--limit 6", 1},
      {187, "--limit 5.5", 0}, {188, "--limit 5.5", 1},
      {237, "--limit 7", 0},
  };
  for (const auto& c : cases) {
    const auto file = Write("level.wav", 12 * Second, 2, ToneAtTenSeconds(c.reading, 1));
    const Result r = Run("--summary " + c.options + " " + file);
    EXPECT_EQ(r.status, c.status) << c.reading << " " << c.options << ": " << r.err;
    ASSERT_FALSE(r.lines.empty());
    // substr(8) strips "--limit ", leaving the mark exactly as it was typed.
    EXPECT_EQ(r.lines[0], file + (c.status == 0 ? ": PASS" : ": FAIL") + " (limit: mark " +
                              c.options.substr(8) + ")");
  }
  // An overload below the limit fails only when lamps are asked to stay dark.
  const auto overload = Write("overload.wav", 2 * Second, 2,
                              [](long f, int) { return f < 600 ? Square(f, 32000) : int16_t{0}; });
  // An overload alone does not fail a limit that the needles stay within.
  EXPECT_EQ(Run("--summary --limit 7 " + overload).status, 0);
  EXPECT_EQ(Run("--summary --limit 7 --no-overload " + overload).status, 1);
  // --no-overload fails on a lit lamp even with no --limit given.
  EXPECT_EQ(Run("--summary --no-overload " + overload).status, 1);
  // The per-buffer CSV keeps its lines and tells the verdict by its status.
  const Result csv = Run("--limit 5.5 --no-overload " + overload);
  EXPECT_EQ(csv.status, 1);
  // 2 s is 160 buffers, plus the header line.
  EXPECT_EQ(csv.lines.size(), 161u);
}

TEST_F(Analyser, SeveralFilesGiveTheWorstStatusAndEachItsSummary) {
  const auto pass = Write("pass.wav", 12 * Second, 2, ToneAtTenSeconds(204, 1));
  const auto fail = Write("fail.wav", 12 * Second, 2, ToneAtTenSeconds(205, 1));
  const auto missing = (dir_ / "missing.wav").string();
  const auto text = (dir_ / "notes.txt").string();
  std::ofstream(text) << "not a sound file\n";
  const struct {
    std::vector<std::string> files;
    int status;
  } cases[] = {
      {{pass, pass}, 0},
      {{pass, fail}, 1},
      {{fail, pass, pass}, 1},
      {{pass, missing, fail}, 2},
      {{text, pass}, 2},
  };
  for (const auto& c : cases) {
    std::string arguments = "--summary --limit 6";
    for (const auto& f : c.files) arguments += " " + f;
    const Result r = Run(arguments);
    // A file that cannot be read gives status 2, which outweighs a FAIL's 1. The worst status
    // across the files wins.
    EXPECT_EQ(r.status, c.status) << arguments << ": " << r.err;
    // Each file's block starts with its name and verdict, in the order given.
    std::vector<std::string> heads;
    for (const auto& line : r.lines)
      if (!line.starts_with(" ")) heads.push_back(line);
    ASSERT_EQ(heads.size(), c.files.size()) << r.out;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string& f = c.files[i];
      const std::string verdict = f == pass ? ": PASS" : f == fail ? ": FAIL" : ": ERROR";
      EXPECT_TRUE(heads[i].starts_with(f + verdict)) << heads[i];
    }
    const long errors = std::count_if(c.files.begin(), c.files.end(),
                                      [&](const std::string& f) { return f == missing || f == text; });
    // Exactly one standard-error line for each file that cannot be read, and none for a verdict.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), errors) << r.err;
  }
  // The same as JSON: one object a line, each parses.
  const Result r = Run("--json " + pass + " " + missing + " " + fail);
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(Json::parse(r.lines[0])["needles"]["left"]["highest"]["reading"], 204);
  // A file that cannot be read still gets its own JSON line, an object with "error" that names the
  // file.
  EXPECT_TRUE(Json::parse(r.lines[1])["error"].get<std::string>().find("missing.wav") != std::string::npos);
  EXPECT_EQ(Json::parse(r.lines[2])["needles"]["left"]["highest"]["reading"], 205);
}

TEST_F(Analyser, OptionErrorsAndUnwritableOutputsGiveStatus2) {
  const auto file = Write("ok.wav", 600, 2, [](long, int) { return int16_t{0}; });
  const struct {
    std::string arguments;
    std::string says;
  } cases[] = {
      {"--limit 8 --summary " + file, "--limit"},
      {"--limit six --summary " + file, "--limit"},
      {"--limit nan --summary " + file, "--limit"},
      {"--limit inf --summary " + file, "--limit"},
      {"--limit nan " + file, "--limit"},
      {"--plot " + (dir_ / "x.jpg").string() + " " + file, ".png or .svg"},
      {"--plot " + (dir_ / "picture").string() + " " + file, ".png or .svg"},
      {"--plot - --summary " + file, "standard output"},
      {"--plot - --json " + file, "standard output"},
      {"--size 10x10 --plot x.png " + file, "--size"},
      {"--size 1200 --plot x.png " + file, "--size"},
      {"--plot x.png " + file + " " + file, "--plot"},
      {file + " " + file, "--summary"},
      {"--threads 0 --summary " + file, "--threads"},
      {"--summary - -", "standard input"},
      {"--preset r129 --summary " + file, "--preset"},
      {"--target nan --summary " + file, "--target"},
      {"--target -80 --summary " + file, "--target"},
      {"--target -23 --tolerance -1 --summary " + file, "--tolerance"},
      {"--tolerance 1 --summary " + file, "--target or --preset"},
      {"--max-true-peak inf --summary " + file, "--max-true-peak"},
      {"--loudness " + file, "--summary, --json or --plot"},
      {"--preset r128 " + file, "--summary, --json or --plot"},
      {"--loudness --size 1200x300 --plot x.png " + file, "at least 320 pixels high"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.arguments);
    // Each bad option stops the run before any output, with a message that names the option or its
    // rule.
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
  }
  for (const std::string arguments : {"", "--summary ", "--json "}) {
    // Run is bypassed because it redirects output itself. /dev/full makes every write to standard
    // output fail, which must give status 2 in each mode.
    const std::string command = std::string(QUORVEL_ANALYSE) + " " + arguments + file + " >/dev/full 2>/dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2) << arguments;
  }
  const Result r = Run("--plot " + (dir_ / "no-such-folder" / "x.png").string() + " " + file);
  EXPECT_EQ(r.status, 2);
  // The message names the picture path that could not be written.
  EXPECT_NE(r.err.find("no-such-folder/x.png"), std::string::npos) << r.err;
  // No picture is written under a name that asks for another format.
  EXPECT_FALSE(fs::exists(dir_ / "x.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "picture"));
}

// A file name can hold any bytes; on the summary's lines and on standard
// error each one shows, and none breaks a line or reaches the terminal as a
// control character.
TEST_F(Analyser, FileNamesAreEscapedOnTextLines) {
  const std::string folder = dir_.string() + "/";
  // A newline, a tab, an escape sequence, a backslash, an invalid byte, a two-byte control, then a
  // printable two-byte character.
  const std::string odd = "a\nb\tc\x1b[31m\\d\xff\xc2\x85\xc3\xa9";
  // Controls and the invalid byte become escapes and the backslash is doubled. The printable
  // two-byte character passes unchanged, and the raw string is joined to it as one literal.
  const std::string shown = R"(a\nb\tc\x1b[31m\\d\xff\xc2\x85)" "\xc3\xa9";
  // At 44100 frames/s, so that a warning names it too.
  Write(odd + ".wav", 600, 2, [](long, int) { return int16_t{0}; }, 44100);
  const Result r = Run("--summary '" + folder + odd + ".wav'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 6u) << r.out;
  EXPECT_EQ(r.lines[0], folder + shown + ".wav");
  // The only standard-error line is the rate warning, and it shows the name escaped like the
  // summary does.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("quorvel-analyse: warning: " + folder + shown + ".wav runs at 44100")) << r.err;

  const Result missing = Run("--summary '" + folder + odd + ".missing'");
  EXPECT_EQ(missing.status, 2);
  ASSERT_EQ(missing.lines.size(), 1u) << missing.out;
  // The ERROR head line shows the escaped name both as the file and inside the message.
  EXPECT_TRUE(missing.lines[0].starts_with(folder + shown + ".missing: ERROR: cannot read " + folder + shown +
                                           ".missing as a sound file"))
      << missing.lines[0];
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
  // No raw escape byte reaches standard error, so the terminal is never sent the colour sequence.
  EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;
}

}  // namespace
