// quorvel-analyse --plot: the picture is written, readable, of the asked
// size, and its trace stands where the needles stood.
#include <cairo.h>
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "analyser_fixture.h"
#include "metering/scale_law.h"
#include "tools/analyse/needle_plot.h"

namespace {

constexpr long Second = 48000;  // frames

// A square wave of this amplitude reads 204, mark 6, at -12 dB: it settles
// at 21138 in a buffer, slot 1626 of the scale under divisor 13.
constexpr int16_t Mark6Amplitude = 21157;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row after row

  Rgb At(int x, int y) const {
    const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
  }
  static bool Same(Rgb a, Rgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }
  int CountInRow(int y, Rgb colour) const {
    int count = 0;
    for (int x = 0; x < width; ++x) count += Same(At(x, y), colour);
    return count;
  }
  // Rows that are mostly one line of this colour, top to bottom.
  std::vector<int> LineRows(Rgb colour) const {
    std::vector<int> rows;
    for (int y = 0; y < height; ++y)
      if (CountInRow(y, colour) > width / 2) rows.push_back(y);
    return rows;
  }
  // The highest row below `below` that holds a pixel of this colour.
  int TopmostRow(Rgb colour, int below) const {
    for (int y = below + 1; y < height; ++y)
      if (CountInRow(y, colour) > 0) return y;
    return -1;
  }
};

Picture ReadPng(const std::string& path) {
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
      cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  Picture picture;
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return picture;
  cairo_surface_flush(surface.get());
  picture.width = cairo_image_surface_get_width(surface.get());
  picture.height = cairo_image_surface_get_height(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(row[x] & 0xffffff);
  }
  return picture;
}

// The row of mark 6's line and the top of the left needle's trace: the
// trace reached mark 6, so they lie within 2 pixels of each other.
void ExpectTraceTopOnMark6(const Picture& picture, const std::string& what) {
  const std::vector<int> marks = picture.LineRows(plot_colours::MarkLine);
  ASSERT_EQ(marks.size(), 7u) << what;  // 7 at the top ... 1 at the bottom
  const int scaleEnd = picture.LineRows(plot_colours::ScaleEnd).at(0);
  const int top = picture.TopmostRow(plot_colours::LeftNeedle, scaleEnd);
  ASSERT_GE(top, 0) << what;
  EXPECT_LE(std::abs(top - marks[1]), 2) << what << ": trace top " << top << ", mark 6 at " << marks[1];
}

TEST_F(Analyser, PictureIsWrittenAsPngOrSvgAtTheAskedSize) {
  // A: mark 6 from 1.0 s to 1.5 s; B: between marks 1 and 2 throughout.
  const auto file = Write("tone.wav", 3 * Second, 2, [](long f, int c) {
    if (c == 1) return Square(f, 3000);
    return f >= Second && f < Second * 3 / 2 ? Square(f, Mark6Amplitude) : int16_t{0};
  });
  const struct {
    std::string picture;
    std::string size;
    std::string identified;
  } cases[] = {
      {"default.png", "", "PNG 1200x400"},
      {"small.png", "--size 640x240", "PNG 640x240"},
      {"drawing.svg", "--size 800x300", "SVG 800x300"},
  };
  for (const auto& c : cases) {
    const std::string path = (dir_ / c.picture).string();
    const Result r = Run("--plot " + path + " " + c.size + " --limit 5.5 --summary " + file);
    EXPECT_EQ(r.status, 1) << r.err;  // above mark 5.5
    EXPECT_EQ(r.lines.size(), 6u) << r.out;
    const std::string identify = "identify -format '%m %wx%h' " + path + " >" + (dir_ / "id").string();
    ASSERT_EQ(std::system(identify.c_str()), 0) << c.picture;
    EXPECT_EQ(Slurp((dir_ / "id").string()), c.identified);
  }
  const Picture png = ReadPng((dir_ / "default.png").string());
  ExpectTraceTopOnMark6(png, "default.png");
}

// "--plot -" writes the PNG to standard output, as image tools do, and no
// file named "-".
TEST_F(Analyser, PictureGoesToStandardOutputForADash) {
  const auto file = Write("tone.wav", 3 * Second, 2, [](long f, int) { return Square(f, Mark6Amplitude); });
  const std::string path = (dir_ / "tone.png").string();
  ASSERT_EQ(Run("--plot " + path + " " + file).status, 0);
  const Result r = Run("--plot - " + file);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("\x89PNG\r\n"));
  EXPECT_EQ(r.out, Slurp(path));
  const fs::path folder = dir_ / "here";
  fs::create_directories(folder);
  const std::string there = "cd " + folder.string() + " && " + QUORVEL_ANALYSE + " --plot - " + file;
  EXPECT_EQ(std::system((there + " >/dev/null").c_str()), 0);
  EXPECT_TRUE(fs::is_empty(folder));
  // Standard output that cannot take it: status 2.
  EXPECT_EQ(WEXITSTATUS(std::system((there + " >/dev/full 2>/dev/null").c_str())), 2);
}

TEST_F(Analyser, PictureMarksTheOverloads) {
  const auto file = Write("overload.wav", 10 * Second, 2, [](long f, int) {
    return f >= 5 * Second && f < 5 * Second + 600 ? Square(f, 32000) : int16_t{0};
  });
  const std::string path = (dir_ / "overload.png").string();
  ASSERT_EQ(Run("--plot " + path + " " + file).status, 0);
  const Picture png = ReadPng(path);
  std::vector<int> columns;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      if (Picture::Same(png.At(x, y), plot_colours::Overload) && y > 30) columns.push_back(x);
  ASSERT_FALSE(columns.empty());
  // Halfway along the programme (the plot spans most of the width).
  const auto [first, last] = std::minmax_element(columns.begin(), columns.end());
  EXPECT_NEAR((*first + *last) / 2.0, png.width / 2.0, png.width * 0.05);
}

// An hour of silence holding one buffer at mark 6: each pixel column spans
// about 250 buffers, and the column that holds the loud one still shows it.
TEST_F(Analyser, PictureOfAnHourKeepsASingleBuffersPeak) {
  const long frames = 3600 * Second;
  const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xff);
    return s;
  };
  // A plain 16-bit stereo wave header; the hour itself is a hole in the
  // file (zeros that take no disk), with the one loud buffer written in.
  const std::string header = "RIFF" + le(36 + dataBytes, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) +
                             le(2, 2) + le(48000, 4) + le(48000 * 4, 4) + le(4, 2) + le(16, 2) +
                             "data" + le(dataBytes, 4);
  const std::string path = (dir_ / "hour.wav").string();
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(header.size() + dataBytes)), 0);
  const long loudBuffer = 123457;  // 00:25:43.21
  std::vector<int16_t> loud(2 * 600);
  for (long f = 0; f < 600; ++f) loud[2 * f] = Square(f, Mark6Amplitude);
  ASSERT_EQ(::pwrite(fd, loud.data(), loud.size() * 2, static_cast<off_t>(header.size() + loudBuffer * 2400)),
            static_cast<ssize_t>(loud.size() * 2));
  ::close(fd);

  const std::string picture = (dir_ / "hour.png").string();
  const Result r = Run("--summary --plot " + picture + " " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[1], "  length 01:00:00.00 at 48000 frames/s; A/B; mark 4 = -12 dBFS");
  EXPECT_EQ(r.lines[2], "  left needle (A): highest 204 (mark 6.0) at 00:25:43.21");
  ExpectTraceTopOnMark6(ReadPng(picture), "hour.png");
}

// With the loudness, a second panel below the needles: a steady tone at
// -23 LUFS, its short-term loudness drawn on -23 from 3 s on, inside the
// shaded target, and its momentary loudness fainter from 0.4 s on.
TEST_F(Analyser, PictureShowsTheLoudnessBelowTheNeedles) {
  const double amplitude = std::pow(10.0, -23.0 / 20);
  const auto file = WriteFloats("tone.wav", 10 * Second, [amplitude](long f, int) {
    return amplitude * std::sin(2 * M_PI * 1000.0 * f / Second);
  });
  const std::string path = (dir_ / "loudness.png").string();
  const Result r = Run("--plot " + path + " --preset r128 " + file);
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture png = ReadPng(path);
  ASSERT_EQ(png.width, 1200);
  ASSERT_EQ(png.height, DefaultLoudnessPlotHeight);
  EXPECT_EQ(png.LineRows(plot_colours::MarkLine).size(), 7u);  // the needles' panel as it was
  const std::vector<int> tens = png.LineRows(plot_colours::LoudnessLine);  // -10 ... -50 LUFS
  ASSERT_EQ(tens.size(), 5u);
  EXPECT_GT(tens[0], png.LineRows(plot_colours::MarkLine).back());
  const double at23 = tens[1] + 3 * (tens[4] - tens[1]) / 30.0;

  // Where the trace spans: the plot runs from x = 46 to the width less 16.
  const double x0 = 46;
  const double across = png.width - 16 - x0;
  std::vector<int> xs;
  std::vector<int> ys;
  for (int y = tens[0]; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      if (Picture::Same(png.At(x, y), plot_colours::ShortTerm)) {
        xs.push_back(x);
        ys.push_back(y);
      }
  ASSERT_FALSE(ys.empty());
  EXPECT_LE(std::abs(*std::min_element(ys.begin(), ys.end()) - at23), 2) << at23;
  EXPECT_LE(std::abs(*std::max_element(ys.begin(), ys.end()) - at23), 2) << at23;
  EXPECT_NEAR(*std::min_element(xs.begin(), xs.end()), x0 + 0.3 * across, 3);  // from 3 s

  // Around -23 in a column: the momentary's see-through purple, and the
  // target's green (its band, its line).
  auto around23 = [&](double seconds, bool purple) {
    const int x = static_cast<int>(x0 + seconds / 10 * across);
    int count = 0;
    for (int y = static_cast<int>(at23) - 1; y <= static_cast<int>(at23) + 1; ++y) {
      const Rgb p = png.At(x, y);
      count += purple ? p.red > p.green && p.blue > p.green : p.green > p.red && p.green > p.blue;
    }
    return count;
  };
  EXPECT_GT(around23(2.0, true), 0);    // the momentary alone, from 0.4 s
  EXPECT_EQ(around23(0.2, true), 0);    // no window yet
  EXPECT_EQ(around23(0.2, false), 3);   // the target's band, 1 LU (4 pixels) wide
}

TEST_F(Analyser, PictureTitleTakesAFileNameThatIsNotUtf8) {
  const auto file = Write("name \xff.wav", 1200, 2, [](long f, int) { return Square(f, 1000); });
  const std::string path = (dir_ / "odd.png").string();
  const Result r = Run("--plot " + path + " '" + file + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPng(path).width, 1200);
}

}  // namespace
