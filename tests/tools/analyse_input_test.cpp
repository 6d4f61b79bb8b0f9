// What quorvel-analyse reads from a file or a stream: floating-point samples
// as the same sound at 16 bits (and a lossy codec's overshoot as full scale),
// sound that runs on past the length its header declares, chunks after the
// sound that are not sound, and a file with no sound at all.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analyser_fixture.h"

namespace {

using Json = nlohmann::json;

constexpr long Second = 48000;  // frames

// A 1 kHz tone that swells on A and fades on B over three seconds, with the
// most negative sample now and then: 16-bit values across the whole range.
int16_t Swell(long f, int c) {
  if (f % 4800 == 17) return -32768;
  const double level = static_cast<double>(c == 0 ? f : 3 * Second - f) / (3 * Second);
  return static_cast<int16_t>(std::lrint(32767.0 * level * std::sin(2 * M_PI * 1000 * f / Second + c)));
}

TEST_F(Analyser, FloatingPointFilesReadAsTheSameSoundAt16Bits) {
  const std::string reference = Write("16-bit.wav", 3 * Second, 2, Swell);
  const Result expected = Run(reference);
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_EQ(expected.lines.size(), 241u);
  const struct {
    const char* name;
    int format;
  } cases[] = {
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},   {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
      {"float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},   {"double.aiff", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE},
      {"float.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
  };
  for (const auto& c : cases) {
    const std::string file = Write(c.name, 3 * Second, 2, Swell, 48000, c.format);
    const Result r = Run(file);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.lines, expected.lines) << c.name;
  }
  const Result piped = Run("-", (dir_ / "float.wav").string());
  EXPECT_EQ(piped.lines, expected.lines);
  // The verdict follows: the swell reaches full scale and lights the lamps.
  for (const std::string& file : {reference, (dir_ / "float.wav").string(), (dir_ / "double.wav").string()}) {
    EXPECT_EQ(Run("--summary --limit 6 --no-overload " + file).status, 1) << file;
  }
}

TEST_F(Analyser, FloatingPointBeyondFullScaleReadsAsFullScale) {
  constexpr double Infinity = std::numeric_limits<double>::infinity();
  constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();
  auto square = [](long f, double high, double low) { return (f / 24) % 2 == 0 ? high : low; };
  const struct {
    const char* name;
    std::function<double(long, int)> sample;
    std::function<int16_t(long, int)> as16Bits;
    std::string warning;
  } cases[] = {
      {"twice.wav", [&](long f, int) { return square(f, 2.0, -2.0); },
       [&](long f, int) { return static_cast<int16_t>(square(f, 32767, -32768)); }, ""},
      {"infinite.wav", [&](long f, int) { return square(f, Infinity, -Infinity); },
       [&](long f, int) { return static_cast<int16_t>(square(f, 32767, -32768)); }, ""},
      {"just-below.wav", [&](long f, int) { return square(f, 32766.6 / 32768, -32767.6 / 32768); },
       [&](long f, int) { return static_cast<int16_t>(square(f, 32767, -32768)); }, ""},
      {"nan.wav", [&](long f, int c) { return c == 0 ? NotANumber : square(f, 0.25, -0.25); },
       [&](long f, int c) { return static_cast<int16_t>(c == 0 ? 32767 : square(f, 8192, -8192)); },
       "1200 samples that are not numbers"},
  };
  for (const auto& c : cases) {
    const Result expected = Run(Write(std::string("16-bit-") + c.name, 600 * 2, 2, c.as16Bits));
    const Result r = Run(WriteFloats(c.name, 600 * 2, c.sample));
    EXPECT_EQ(r.status, 0) << c.name;
    ASSERT_EQ(r.lines.size(), 3u) << c.name;
    EXPECT_EQ(r.lines, expected.lines) << c.name;
    EXPECT_NE(r.lines[1].find(",lit"), std::string::npos) << c.name << ": " << r.lines[1];
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "") << c.name;
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.name << ": " << r.err;
    }
  }
  EXPECT_EQ(Run("--summary --no-overload " + (dir_ / "twice.wav").string()).status, 1);
}

// A lossy codec's decoded sound overshoots full scale around a full-scale
// square's edges (Vorbis by about 30 %): those samples read as full scale,
// never wrapped round to the other sign.
TEST_F(Analyser, LossyOvershootReadsAsFullScale) {
  const std::string file = Write("square.ogg", Second, 2, [](long f, int) { return Square(f, 32767); }, 48000,
                                 SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  const Result r = Run(file);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 81u);
  // A full-scale square at 16 bits settles at 32748 in a buffer.
  for (size_t i = 1; i < r.lines.size(); ++i) {
    const std::string& line = r.lines[i];
    const size_t peak = line.find(',') + 1;
    EXPECT_GE(std::stoi(line.substr(peak, line.find(',', peak) - peak)), 32748) << line;
  }
}

// 16-bit stereo frames of a 1 kHz square in the file's byte order.
std::string SquareBytes(long frames, int16_t amplitude, bool bigEndian) {
  std::string bytes;
  for (long f = 0; f < frames; ++f) {
    const auto sample = static_cast<uint16_t>(Square(f, amplitude));
    const char high = static_cast<char>(sample >> 8);
    const char low = static_cast<char>(sample & 0xff);
    for (int c = 0; c < 2; ++c) bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

std::string Size32(uint32_t size, bool bigEndian) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[bigEndian ? 3 - i : i] = static_cast<char>(size >> (8 * i) & 0xff);
  return bytes;
}

// A chunk: its name, its size and its body, padded to an even length.
std::string Chunk(const std::string& name, const std::string& body, bool bigEndian, bool pad = true) {
  std::string chunk = name + Size32(static_cast<uint32_t>(body.size()), bigEndian) + body;
  if (pad && body.size() % 2 == 1) chunk += '\0';
  return chunk;
}

struct Container {
  const char* extension;
  int format;
  bool bigEndian;
};
constexpr Container Wave{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false};
constexpr Container Aiff{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true};

TEST_F(Analyser, SoundPastTheDeclaredLengthIsAnalysed) {
  // The header declares `declared` frames of a quiet tone; the file or
  // stream goes on with `after` frames of a full-scale one.
  const struct {
    Container container;
    long declared;
    long after;
    const char* length;
    const char* lit;  // the lamp's lighting
  } cases[] = {
      {Wave, 0, Second, "00:00:01.00", "at 00:00:00.00 for 1.00 s"},
      {Wave, Second, Second, "00:00:02.00", "at 00:00:01.00 for 1.00 s"},
      {Aiff, 0, Second, "00:00:01.00", "at 00:00:00.00 for 1.00 s"},
      {Aiff, Second, Second, "00:00:02.00", "at 00:00:01.00 for 1.00 s"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.container.extension) + " declaring " + std::to_string(c.declared);
    const std::string file = Write("past." + std::string(c.container.extension), c.declared, 2,
                                   [](long f, int) { return Square(f, 1000); }, 48000, c.container.format);
    Append(file, SquareBytes(c.after, 32767, c.container.bigEndian));
    for (const std::string& source : {file, std::string("-")}) {
      const Result r = Run("--summary --no-overload " + source, file);
      EXPECT_EQ(r.status, 1) << what << " " << source << ": " << r.err;
      ASSERT_EQ(r.lines.size(), 6u) << what << " " << source << ": " << r.out;
      EXPECT_TRUE(r.lines[1].starts_with("  length " + std::string(c.length))) << what << " " << source << ": " << r.lines[1];
      EXPECT_EQ(r.lines[4], "  left lamp (A): lit 1 time: " + std::string(c.lit) + " (still lit at the end)")
          << what << " " << source;
      // Said once, with what the header declares.
      EXPECT_NE(r.err.find("header declares " + std::to_string(c.declared)), std::string::npos) << what << " " << source << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST_F(Analyser, ChunksAfterTheSoundAreNotSound) {
  // Chunk bodies that would light the lamps if they were read as sound.
  const std::string loud = SquareBytes(50, 32767, false);
  const struct {
    const char* what;
    Container container;
    std::string after;
  } cases[] = {
      {"a LIST chunk", Wave, Chunk("LIST", "INFO" + loud, false)},
      {"an odd chunk, its pad, and another", Wave,
       Chunk("id3 ", loud + "x", false) + Chunk("junk", loud, false)},
      {"an odd chunk at the end without its pad", Wave, Chunk("id3 ", loud + "x", false, false)},
      {"an ANNO chunk", Aiff, Chunk("ANNO", loud, true)},
  };
  for (const auto& c : cases) {
    const std::string file = Write("chunks." + std::string(c.container.extension), Second, 2,
                                   [](long f, int) { return Square(f, 1000); }, 48000, c.container.format);
    Append(file, c.after);
    for (const std::string& source : {file, std::string("-")}) {
      const Result r = Run("--summary --no-overload " + source, file);
      EXPECT_EQ(r.status, 0) << c.what << " " << source << ": " << r.out;
      EXPECT_EQ(r.err, "") << c.what << " " << source;
      ASSERT_EQ(r.lines.size(), 6u) << c.what << " " << source;
      EXPECT_TRUE(r.lines[1].starts_with("  length 00:00:01.00")) << c.what << " " << source << ": " << r.lines[1];
    }
  }
}

// A stream's header often declares a length it cannot know (sox writes
// 0x7ffff000 bytes to a pipe): the stream is read to its end, silently.
TEST_F(Analyser, StreamIsReadToItsEndWhateverItsHeaderSays) {
  const std::string file = Write("stream.wav", 2 * Second, 2, [](long f, int) { return Square(f, 1000); });
  std::string bytes = Slurp(file);
  const size_t data = bytes.find("data", 12);
  ASSERT_NE(data, std::string::npos);
  bytes.replace(data + 4, 4, Size32(0x7ffff000u, false));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  const Result r = Run("--summary -", file);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_GE(r.lines.size(), 2u) << r.out;
  EXPECT_TRUE(r.lines[1].starts_with("  length 00:00:02.00")) << r.lines[1];
}

TEST_F(Analyser, SoundPastTheHeaderIsSplitAcrossThreadsLikeAnyFile) {
  // The header declares 5 s; the file holds 30 s, with one loud buffer at
  // 20.00 s. Read in two parts, each from its own place in the file.
  const std::string file = Write("long.wav", 5 * Second, 2, [](long f, int) { return Square(f, 1000); });
  Append(file, SquareBytes(15 * Second, 1000, false) + SquareBytes(600, 20000, false) +
                   SquareBytes(10 * Second - 600, 1000, false));
  std::vector<Json> runs;
  for (const std::string threads : {"1", "2"}) {
    const Result r = Run("--json --threads " + threads + " " + file);
    ASSERT_EQ(r.status, 0) << r.err;
    runs.push_back(Json::parse(r.out));
    EXPECT_EQ(runs.back()["frames"], 30 * Second) << threads;
    EXPECT_EQ(runs.back()["needles"]["left"]["highest"]["time"], "00:00:20.00") << threads;
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(Run(file).lines.size(), 2401u);
}

TEST_F(Analyser, NoSoundAtAllIsBadInput) {
  for (const Container& container : {Wave, Aiff}) {
    const std::string file = Write("empty." + std::string(container.extension), 0, 2,
                                   [](long, int) { return int16_t{0}; }, 48000, container.format);
    for (const std::string arguments : {"", "--summary ", "--json "}) {
      for (const std::string& source : {file, std::string("-")}) {
        const Result r = Run(arguments + source, file);
        EXPECT_EQ(r.status, 2) << arguments << source;
        EXPECT_NE(r.err.find("holds no sound"), std::string::npos) << arguments << source << ": " << r.err;
        if (arguments.empty()) {
          EXPECT_EQ(r.out, "") << source;
        } else if (arguments == "--json ") {
          EXPECT_TRUE(Json::parse(r.out).contains("error")) << r.out;
        }
      }
    }
  }
}

}  // namespace
