// quorvel-analyse run as a user runs it, on sound files written for each test.
#include "analyser_fixture.h"

#include <algorithm>

namespace {

constexpr const char* Header = "buffer,peak_a,peak_b,divisor,target_a,target_b,left,right,lamp_a,lamp_b";

TEST_F(Analyser, ShowsWhatTheMeterShowsBufferByBuffer) {
  const auto file = Write("square.wav", 1200, 2,
                          [](long f, int c) { return Square(f, c == 0 ? 16384 : 8192); });
  const Result r = Run(file);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], Header);
  // 16384 settles at 16365, 8192 at 8173; divisor 13 at -12 dB: indices 1258 and 628.
  EXPECT_EQ(r.lines[1], "0,16365,8173,13,183,126,183,126,dark,dark");
  EXPECT_EQ(r.lines[2], "1,16365,8173,13,183,126,183,126,dark,dark");
}

TEST_F(Analyser, PadsTheLastBufferWithSilenceAndLetsNeedlesFall) {
  // 601 frames: the second buffer holds one frame of full scale, then silence.
  const auto file = Write("short.wav", 601, 2, [](long, int) { return int16_t{32767}; });
  const Result r = Run("--cal=-20 " + file);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[1], "0,32748,32748,5,255,255,255,255,lit,lit");
  // One frame closes a twentieth of the gap: 1638, index 327, 71 units; the
  // needles fall one unit; the hold keeps the lamps as they are.
  EXPECT_EQ(r.lines[2], "1,1638,1638,5,71,71,254,254,,");
}

TEST_F(Analyser, AppliesTheMidSideLaws) {
  const auto file = Write("mono.wav", 600, 2, [](long, int) { return int16_t{1000}; });
  EXPECT_EQ(Run("--ms " + file).lines.at(1).substr(0, 9), "0,981,0,1");
  EXPECT_EQ(Run("--ms --law 3 " + file).lines.at(1).substr(0, 10), "0,1381,0,1");
  EXPECT_EQ(Run("--law 3 " + file).lines.at(1).substr(0, 9), "0,981,981");
}

TEST_F(Analyser, HoldsTheOverloadLampsOnTheSharedCounter) {
  // Buffer 0 overloads channel B only; then silence.
  const auto file = Write("overload.wav", 600 * 17, 2, [](long f, int c) {
    return int16_t{f < 600 && c == 1 ? int16_t{30000} : int16_t{0}};
  });
  const Result r = Run(file);
  ASSERT_EQ(r.lines.size(), 18u);
  auto lamps = [&](int buffer) {
    const std::string& line = r.lines[buffer + 1];
    size_t comma = 0;
    for (int i = 0; i < 8; ++i) comma = line.find(',', comma) + 1;
    return line.substr(comma);
  };
  EXPECT_EQ(lamps(0), "dark,lit");
  for (int i = 1; i < 15; ++i) EXPECT_EQ(lamps(i), ",") << i;
  EXPECT_EQ(lamps(15), ",dark");
  EXPECT_EQ(lamps(16), "dark,dark");
}

TEST_F(Analyser, ReadsStandardInputAndOtherFormats) {
  const auto wav = Write("in.wav", 600, 2, [](long, int c) { return int16_t(c ? 0 : 1000); });
  EXPECT_EQ(Run("-", wav).lines.at(1), "0,981,0,13,12,0,12,1,dark,dark");
  const auto flac = Write("in.flac", 600, 2, [](long, int c) { return int16_t(c ? 0 : 1000); },
                          48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(Run(flac).lines.at(1), "0,981,0,13,12,0,12,1,dark,dark");
}

TEST_F(Analyser, WarnsAboutAnotherRateAndAnUnusableCalibration) {
  const auto file = Write("44k.wav", 600, 2, [](long, int) { return int16_t{1000}; }, 44100);
  const Result r = Run("--cal abc " + file);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("44100"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"abc\""), std::string::npos) << r.err;
  EXPECT_EQ(r.lines.at(1).substr(0, 12), "0,981,981,50");  // 0 dB, as the meter takes it
}

TEST_F(Analyser, RefusesBadInputWithOneClearLineAndStatus2) {
  const auto mono = Write("mono1.wav", 600, 1, [](long, int) { return int16_t{0}; });
  const auto text = (dir_ / "notes.txt").string();
  std::ofstream(text) << "not a sound file\n";
  const auto stereo = Write("ok.wav", 600, 2, [](long, int) { return int16_t{0}; });
  const struct {
    std::string arguments;
    std::string says;
  } cases[] = {{(dir_ / "missing.wav").string(), "missing.wav"},
               {text, "notes.txt"},
               {mono, "1 channel"},
               {"--bogus " + stereo, "--bogus"},
               {"--law 5 " + stereo, "--law"},
               {"", "FILE"}};
  for (const auto& c : cases) {
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Hostile and damaged files: never a crash; a clear line and status 2 where
// nothing can be analysed, a warning where a file was cut short in its sound.
TEST_F(Analyser, SurvivesDamagedFiles) {
  const auto whole = Write("whole.wav", 1200, 2, [](long f, int) { return Square(f, 1000); });
  const std::string bytes = Slurp(whole);
  auto save = [&](const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  auto le32 = [](uint32_t v) {
    return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24)};
  };
  // A RIFF header whose format chunk claims nearly 2 GB.
  std::string hugeHeader = "RIFF" + le32(0xfffffff0u) + "WAVE" + "fmt " + le32(0x7ffffff0u) +
                           bytes.substr(20, 16) + "data" + le32(2400) + std::string(2400, '\0');
  const struct {
    std::string path;
    int status;
    std::string says;
    size_t lines;  // of output, header included
  } cases[] = {
      {save("empty.wav", ""), 2, "not recognised", 0},
      {save("cut-in-header.wav", bytes.substr(0, 30)), 2, "cannot read", 0},
      {save("noise.wav", std::string(5000, '\x5a')), 2, "cannot read", 0},
      {save("huge-header.wav", hugeHeader), 2, "cannot read", 0},
      // 44 header bytes and 700 whole frames of the 1200 declared.
      {save("cut-in-data.wav", bytes.substr(0, 44 + 700 * 4)), 0, "shorter than its header", 3},
      {Write("eight-bit.wav", 600, 2, [](long, int) { return int16_t{1024}; }, 48000,
             SF_FORMAT_WAV | SF_FORMAT_PCM_U8),
       0, "", 2},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.path);
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.err;
    EXPECT_EQ(r.lines.size(), c.lines) << c.path;
    if (c.says.empty())
      EXPECT_EQ(r.err, "") << c.path;
    else
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.path << ": " << r.err;
  }
  // The 8-bit file reads as 16-bit samples of 1024 (4 in 8 bits).
  EXPECT_EQ(Run((dir_ / "eight-bit.wav").string()).lines.at(1).substr(0, 11), "0,1005,1005");
}

}  // namespace
