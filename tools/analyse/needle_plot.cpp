/*
 * Draws a file's needle readings, and optionally its loudness, into a PNG or SVG through cairo and
 * writes the result to a file or to standard output. WriteNeedlePlot opens the destination and
 * makes a surface of the requested size. It then has Draw paint the background, title, legend,
 * overload bands, marks, time axis, both needle traces and the limit line, and the loudness panel
 * when request.loudness is set. NeedleArea and LoudnessArea split the height between the panels.
 * The trace helpers reduce many buffers or windows to one filled rectangle per pixel column. A
 * failure to open, draw, encode, flush or close comes back as a message; an empty string means the
 * picture was written.
 */
#include "tools/analyse/needle_plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "tools/analyse/line_text.h"

namespace {

constexpr const char* FontFamily = "Liberation Sans";  // the dial's numerals' face
constexpr double LabelSize = 13.0;
constexpr double TitleSize = 15.0;

// Where the readings are drawn: x0 ... x1 across, y(255) = top ... y(0) = bottom.
struct PlotArea {
  double x0, x1, top, bottom;
  double Width() const { return x1 - x0; }
  // For example, with top 48 and bottom 570, a reading of 127.5 lands at 570 - 0.5 * 522 = 309.
  double Y(double reading) const { return bottom - reading / 255.0 * (bottom - top); }
};

// Below the needles' panel, with the loudness: the room for its time axis
// and the loudness panel's title.
constexpr double PanelGap = 44.0;
// The needles' share of the height the panels take.
constexpr double NeedlesShare = 0.55;

// The margins are 46 px at the left for the mark numerals, 16 at the right, 48 at the top for the
// title and the overload strip, and 30 at the foot for the time labels. With loudness, the height
// left after PanelGap is split 55:45. For example, a height of 700 gives bottom 670 and panels 670
// - 48 - 44 = 578; the needles end at round(48 + 317.9) = 366, and the loudness panel runs from
// 410 to 670.
PlotArea NeedleArea(const PlotRequest& request) {
  const double bottom = request.height - 30.0;
  if (request.loudness == nullptr) return {46.0, request.width - 16.0, 48.0, bottom};
  const double panels = bottom - 48.0 - PanelGap;
  return {46.0, request.width - 16.0, 48.0, std::round(48.0 + panels * NeedlesShare)};
}

PlotArea LoudnessArea(const PlotRequest& request) {
  return {46.0, request.width - 16.0, NeedleArea(request).bottom + PanelGap, request.height - 30.0};
}

// The row of a loudness in the loudness panel.
double LoudnessY(const PlotArea& area, double lufs) {
  // A loudness outside the panel's range is pinned to the nearer edge instead of being drawn
  // beyond it, so very quiet stretches sit on the foot; PlotLoudnessTop maps to area.top.
  const double clamped = std::clamp(lufs, PlotLoudnessBottom, PlotLoudnessTop);
  return area.top + (PlotLoudnessTop - clamped) / (PlotLoudnessTop - PlotLoudnessBottom) * (area.bottom - area.top);
}

void SetColour(cairo_t* cr, Rgb colour, double alpha = 1.0) {
  // Rgb holds 0 to 255 per channel, while cairo takes 0 to 1.
  cairo_set_source_rgba(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, alpha);
}

void Text(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold = false) {
  cairo_select_font_face(cr, FontFamily, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

double TextWidth(cairo_t* cr, const std::string& text, double size) {
  cairo_select_font_face(cr, FontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // The advance is where the next text would begin, which is what right-aligning and centring the
  // labels need.
  return extents.x_advance;
}

// A horizontal line of one pixel, crisp: on a pixel row's centre.
void HorizontalLine(cairo_t* cr, const PlotArea& area, double y) {
  // A one-pixel stroke on a whole coordinate would straddle two rows and blur. For example, y =
  // 309.7 is drawn at 309.5, which covers row 309 exactly.
  const double row = std::floor(y) + 0.5;
  cairo_move_to(cr, area.x0, row);
  cairo_line_to(cr, area.x1, row);
  cairo_stroke(cr);
}

// seconds / 60 % 60 is the minute within the hour, while without hours the minutes run on. For
// example, 754 s gives 12:34, and 3754 s with hours gives 1:02:34.
std::string AxisTime(long seconds, bool withHours) {
  char text[32];
  if (withHours) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  }
  return text;
}

void DrawTimeAxis(cairo_t* cr, const PlotArea& area, double seconds) {
  // A round step that leaves at least 90 pixels between labels.
  static constexpr std::array<long, 16> Steps{1,   2,   5,    10,   15,   30,   60,    120,
                                              300, 600, 900, 1800, 3600, 7200, 21600, 43200};
  // The largest step is kept when even 12 hours would crowd the labels.
  long step = Steps.back();
  for (long s : Steps) {
    // Takes the first step whose spacing, width * step / seconds, reaches 90 px. For example, 1000
    // px over 300 s gives 50 px for 15 s and 100 px for 30 s, so the step is 30 s. A programme of
    // zero length takes the 1 s step.
    if (seconds <= 0 || area.Width() * s / seconds >= 90) {
      step = s;
      break;
    }
  }
  const bool withHours = seconds >= 3600;
  cairo_set_line_width(cr, 1.0);
  // Ticks at every step from 0; the end gets one only when the length is a whole multiple of the
  // step. With zero length there is a single tick, at x0.
  for (long t = 0; t <= seconds; t += step) {
    const double x = std::floor(area.x0 + (seconds > 0 ? t / seconds * area.Width() : 0)) + 0.5;
    SetColour(cr, plot_colours::ScaleEnd);
    cairo_move_to(cr, x, area.bottom);
    cairo_line_to(cr, x, area.bottom + 5);
    cairo_stroke(cr);
    const std::string label = AxisTime(t, withHours);
    const double width = TextWidth(cr, label, LabelSize);
    // Centred under its tick, but clamped so that the first label cannot leave the left edge and
    // the last cannot run more than 14 px past the panel's right end.
    Text(cr, std::clamp(x - width / 2, 0.0, area.x1 + 14 - width), area.bottom + 19, label, LabelSize);
  }
}

void DrawMarks(cairo_t* cr, const PlotArea& area) {
  cairo_set_line_width(cr, 1.0);
  for (int mark = 1; mark <= 7; ++mark) {
    const double y = area.Y(ReadingOfMark(mark));
    SetColour(cr, plot_colours::MarkLine);
    HorizontalLine(cr, area, y);
    SetColour(cr, {0, 0, 0});
    const std::string label = std::to_string(mark);
    // Right-aligned 10 px left of the panel, with its baseline 5 px below the line so the numeral
    // sits about level with it.
    Text(cr, area.x0 - 10 - TextWidth(cr, label, LabelSize), std::floor(y) + 5, label, LabelSize);
  }
}

// Each pixel column: the highest and lowest reading of its buffers (and of
// the last buffer before them, so that the trace holds together).
template <typename Reading>
void AddTrace(cairo_t* cr, const PlotArea& area, std::span<const NeedlePair> readings, Reading reading) {
  // Column c covers buffers c*n/w up to (c+1)*n/w, and always at least one buffer. With fewer
  // buffers than columns, one buffer spans several columns; for example, 3 buffers over 600
  // columns give each buffer 200 columns.
  const auto columns = static_cast<long>(area.Width());
  const auto buffers = static_cast<long>(readings.size());
  for (long column = 0; column < columns; ++column) {
    const long first = column * buffers / columns;
    // end is at least first + 1 but never past the last buffer. With no readings at all the loop
    // below is skipped, highest stays 0 and lowest 255, and each column gets a 2 px bar at the
    // scale's foot.
    const long end = std::min(buffers, std::max((column + 1) * buffers / columns, first + 1));
    int highest = 0;
    int lowest = 255;
    // Starting one buffer early joins this column to the previous one, so a jump between columns
    // is drawn as an unbroken bar.
    for (long i = std::max(0L, first - 1); i < end; ++i) {
      highest = std::max<int>(highest, reading(readings[static_cast<size_t>(i)]));
      lowest = std::min<int>(lowest, reading(readings[static_cast<size_t>(i)]));
    }
    const double top = std::floor(area.Y(highest));
    const double bottom = std::max(top + 2, std::ceil(area.Y(lowest)));  // a steady needle too
    // Rectangles are only added to the path here; the caller sets the colour afterwards and fills
    // them all at once.
    cairo_rectangle(cr, area.x0 + column, top, 1, bottom - top);
  }
}

void DrawOverloads(cairo_t* cr, const PlotArea& area, const ProgrammeSummary& summary) {
  const double buffers = static_cast<double>(summary.Buffers());
  // With no buffers there is no time scale to place lightings on, and the division below would be
  // by zero.
  if (buffers == 0) return;
  for (const LampSummary* lamp : {&summary.LampA(), &summary.LampB()}) {
    for (const LampLighting& lit : lamp->lightings) {
      // A lighting is placed by its first buffer and its length, each as a share of the programme.
      // Its band is at least 2 px wide so a one-buffer lighting still shows; for example, 100 of
      // 10000 buffers over 1000 px is 10 px. It is drawn as a faint band over the panel and a
      // solid 6 px strip above it.
      const double x = std::floor(area.x0 + lit.startBuffer / buffers * area.Width());
      const double width = std::max(2.0, std::ceil(lit.buffers / buffers * area.Width()));
      SetColour(cr, plot_colours::Overload, 0.18);
      cairo_rectangle(cr, x, area.top, width, area.bottom - area.top);
      cairo_fill(cr);
      SetColour(cr, plot_colours::Overload);
      cairo_rectangle(cr, x, area.top - 8, width, 6);
      cairo_fill(cr);
    }
  }
}

void DrawLimit(cairo_t* cr, const PlotArea& area, double mark) {
  const double y = area.Y(ReadingOfMark(mark));
  SetColour(cr, plot_colours::Limit);
  cairo_set_line_width(cr, 1.5);
  const double dashes[] = {8.0, 4.0};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_move_to(cr, area.x0, y);
  cairo_line_to(cr, area.x1, y);
  cairo_stroke(cr);
  // Dashing is turned off again so later strokes are solid.
  cairo_set_dash(cr, nullptr, 0, 0);
  char label[32];
  // %g drops a trailing .0, so mark 6 reads "limit 6" and 5.5 reads "limit 5.5".
  std::snprintf(label, sizeof label, "limit %g", mark);
  Text(cr, area.x1 - TextWidth(cr, label, LabelSize) - 4, y - 4, label, LabelSize);
}

struct Swatch {
  std::string name;
  Rgb colour;
  double alpha = 1.0;
};

// Swatches and names, ending at `right`.
void DrawSwatches(cairo_t* cr, double right, double baseline, std::span<const Swatch> swatches) {
  // Laid out from right to left, so the last swatch's name ends at right. Each name is followed to
  // its left by a 12 px swatch 6 px away, then a 20 px gap before the previous name.
  double x = right;
  for (auto swatch = swatches.rbegin(); swatch != swatches.rend(); ++swatch) {
    x -= TextWidth(cr, swatch->name, LabelSize);
    SetColour(cr, {0, 0, 0});
    Text(cr, x, baseline, swatch->name, LabelSize);
    x -= 18;
    SetColour(cr, swatch->colour, swatch->alpha);
    cairo_rectangle(cr, x, baseline - 10, 12, 10);
    cairo_fill(cr);
    x -= 20;
  }
}

// Swatches and names at the title's right: the needles and the overloads.
void DrawLegend(cairo_t* cr, double right, double baseline, ChannelMode mode) {
  const bool ab = mode == ChannelMode::AB;
  // The names follow the channel mode: A and B as they are, otherwise M and S.
  const Swatch swatches[] = {{ab ? "left needle (A)" : "left needle (M)", plot_colours::LeftNeedle},
                             {ab ? "right needle (B)" : "right needle (S)", plot_colours::RightNeedle},
                             {"overload", plot_colours::Overload}};
  DrawSwatches(cr, right, baseline, swatches);
}

// Each pixel column: the highest and lowest reading of a loudness series
// among the windows that end in its stretch of time and the last one that
// ended before it (so that the trace holds together, however few windows
// a column has). Windows not yet within the file are
// left out; silence is drawn at the panel's foot.
void AddLoudnessTrace(cairo_t* cr, const PlotArea& area, std::span<const double> series, double stepSeconds,
                      double seconds) {
  const auto columns = static_cast<long>(area.Width());
  const auto count = static_cast<long>(series.size());
  if (seconds <= 0 || count == 0) return;
  for (long column = 0; column < columns; ++column) {
    // Window i ends at (i + 1) steps.
    const double from = column * seconds / columns / stepSeconds - 1;
    const double to = (column + 1) * seconds / columns / stepSeconds - 1;
    const long first = std::clamp(static_cast<long>(std::ceil(from)), 0L, count);
    // end is never below first, so a column in which no window ends reads only window first - 1,
    // the last one before it. Columns before the first window ends have nothing to read and stay
    // blank.
    const long end = std::clamp(static_cast<long>(std::ceil(to)), first, count);
    double highest = -HUGE_VAL;
    double lowest = HUGE_VAL;
    bool any = false;
    for (long i = std::max(0L, first - 1); i < end; ++i) {
      const double lufs = series[static_cast<size_t>(i)];
      // NaN values are skipped; a column with only NaN values is left blank.
      if (std::isnan(lufs)) continue;
      any = true;
      highest = std::max(highest, lufs);
      lowest = std::min(lowest, lufs);
    }
    if (!any) continue;
    const double top = std::floor(LoudnessY(area, highest));
    // At least 2 px tall, so a steady loudness still shows as a line.
    const double bottom = std::max(top + 2, std::ceil(LoudnessY(area, lowest)));
    cairo_rectangle(cr, area.x0 + column, top, 1, bottom - top);
  }
}

void DrawLoudness(cairo_t* cr, const PlotRequest& request, double seconds) {
  const PlotArea area = LoudnessArea(request);
  const LoudnessFigures& loudness = *request.loudness;
  const LoudnessLimit& limit = request.loudnessLimit;

  SetColour(cr, {0, 0, 0});
  // The title sits 12 px above the panel, in the room PanelGap leaves.
  Text(cr, 10, area.top - 12, "loudness (LUFS)", LabelSize, true);
  std::vector<Swatch> swatches = {{"short-term (3 s)", plot_colours::ShortTerm},
                                  {"momentary (0.4 s)", plot_colours::Momentary, plot_colours::MomentaryAlpha}};
  if (limit.target) {
    char name[64];
    // For example, a target of -23 with a tolerance of 0.5 gives "target -23 +/- 0.5 LU".
    std::snprintf(name, sizeof name, "target %g +/- %g LU", *limit.target, limit.tolerance);
    swatches.push_back({name, plot_colours::Target, 0.4});
  }
  DrawSwatches(cr, request.width - 16.0, area.top - 12, swatches);

  if (limit.target) {
    // Louder is higher, so target + tolerance gives the band's top; for example, -23 +/- 1 covers
    // -22 to -24. A zero tolerance still shows as a band 1 px high.
    const double top = LoudnessY(area, *limit.target + limit.tolerance);
    const double bottom = LoudnessY(area, *limit.target - limit.tolerance);
    SetColour(cr, plot_colours::Target, plot_colours::TargetBandAlpha);
    cairo_rectangle(cr, area.x0, top, area.Width(), std::max(1.0, bottom - top));
    cairo_fill(cr);
  }
  cairo_set_line_width(cr, 1.0);
  // Every 10 LU from the top down gets a label. The two ends get no grid line, because the
  // scale-end lines are drawn over them after the time axis.
  for (double lufs = PlotLoudnessTop; lufs >= PlotLoudnessBottom; lufs -= 10) {
    const double y = LoudnessY(area, lufs);
    if (lufs != PlotLoudnessTop && lufs != PlotLoudnessBottom) {
      SetColour(cr, plot_colours::LoudnessLine);
      HorizontalLine(cr, area, y);
    }
    SetColour(cr, {0, 0, 0});
    char label[16];
    std::snprintf(label, sizeof label, "%g", lufs);
    Text(cr, area.x0 - 6 - TextWidth(cr, label, LabelSize), std::floor(y) + 5, label, LabelSize);
  }
  // Drawn after the grid, so the dashed target line lies over it.
  if (limit.target) {
    SetColour(cr, plot_colours::Target);
    cairo_set_line_width(cr, 1.0);
    const double dashes[] = {6.0, 3.0};
    cairo_set_dash(cr, dashes, 2, 0);
    HorizontalLine(cr, area, LoudnessY(area, *limit.target));
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  DrawTimeAxis(cr, area, seconds);
  SetColour(cr, plot_colours::ScaleEnd);
  HorizontalLine(cr, area, area.top);
  HorizontalLine(cr, area, area.bottom);

  // Window i ends at (i + 1) * framesPerStep frames; the step is turned into seconds so that the
  // loudness shares the needles' time axis.
  const double stepSeconds = static_cast<double>(loudness.framesPerStep) / request.sampleRate;
  // The momentary trace is drawn first and translucent, so the short-term trace painted over it
  // stays readable.
  AddLoudnessTrace(cr, area, loudness.momentarySeries, stepSeconds, seconds);
  SetColour(cr, plot_colours::Momentary, plot_colours::MomentaryAlpha);
  // cairo_fill clears the path, so the next trace starts from an empty path.
  cairo_fill(cr);
  AddLoudnessTrace(cr, area, loudness.shortTermSeries, stepSeconds, seconds);
  SetColour(cr, plot_colours::ShortTerm);
  cairo_fill(cr);
}

void Draw(cairo_t* cr, const PlotRequest& request) {
  const PlotArea area = NeedleArea(request);
  SetColour(cr, plot_colours::Background);
  cairo_paint(cr);

  SetColour(cr, {0, 0, 0});
  const std::string name = std::filesystem::path(request.title).filename().string();
  // Only the file name is shown, not its directory, and it is made valid UTF-8 because
  // cairo_show_text takes UTF-8.
  Text(cr, 10, 22, WellFormedUtf8(name) + "  \xe2\x80\x94  " + request.lengthText, TitleSize, true);
  DrawLegend(cr, request.width - 16.0, 22, request.mode);

  // The length comes from the readings themselves. For example, 4800 buffers of 600 frames at
  // 48000 Hz make 60 s.
  const double seconds = static_cast<double>(request.readings.size()) * FramesPerBuffer / request.sampleRate;
  // The overload bands go first, so the marks, traces and limit line are drawn over them.
  if (request.summary != nullptr) DrawOverloads(cr, area, *request.summary);
  DrawMarks(cr, area);
  DrawTimeAxis(cr, area, seconds);

  // The scale's ends.
  SetColour(cr, plot_colours::ScaleEnd);
  cairo_set_line_width(cr, 1.0);
  HorizontalLine(cr, area, area.Y(255));
  HorizontalLine(cr, area, area.Y(0));

  // The left trace is opaque, and the right one is drawn over it at 0.6 alpha so both show where
  // they overlap.
  AddTrace(cr, area, request.readings, [](NeedlePair p) { return p.left; });
  SetColour(cr, plot_colours::LeftNeedle);
  cairo_fill(cr);
  AddTrace(cr, area, request.readings, [](NeedlePair p) { return p.right; });
  SetColour(cr, plot_colours::RightNeedle, 0.6);
  cairo_fill(cr);

  if (request.summary != nullptr && request.summary->TheLimit().mark) {
    DrawLimit(cr, area, *request.summary->TheLimit().mark);
  }
  if (request.loudness != nullptr) DrawLoudness(cr, request, seconds);
}

cairo_status_t WriteToFile(void* file, const unsigned char* data, unsigned int length) {
  // cairo's write callback: a short write reports an error, which cairo passes back as the
  // surface's or the PNG writer's status.
  return std::fwrite(data, 1, length, static_cast<FILE*>(file)) == length ? CAIRO_STATUS_SUCCESS
                                                                          : CAIRO_STATUS_WRITE_ERROR;
}

struct FileCloser {
  void operator()(FILE* file) const {
    // A null FILE is what the unique_ptr holds for standard output, so stdout is never closed
    // here.
    if (file != nullptr) std::fclose(file);
  }
};
struct SurfaceDestroyer {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroyer {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

}  // namespace

std::optional<PictureFormat> PictureFormatOf(const std::string& path) {
  if (path == "-") return PictureFormat::Png;
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return PictureFormat::Png;
  if (extension == ".svg") return PictureFormat::Svg;
  return std::nullopt;
}

std::string WriteNeedlePlot(const PlotRequest& request, const std::string& path) {
  // PictureFormatOf gives PNG for "-", so standard output never receives SVG.
  const bool svg = PictureFormatOf(path) == PictureFormat::Svg;
  const bool toStandardOutput = path == "-";
  const std::string where = toStandardOutput ? "standard output" : path;
  std::unique_ptr<FILE, FileCloser> file(toStandardOutput ? nullptr : std::fopen(path.c_str(), "wb"));
  if (!toStandardOutput && !file) return "cannot write the picture to " + where + ": " + std::strerror(errno);
  FILE* out = toStandardOutput ? stdout : file.get();

  // An SVG surface streams through WriteToFile as it is finished; an RGB24 image has no alpha, and
  // Draw's background paint covers it fully before it is encoded.
  std::unique_ptr<cairo_surface_t, SurfaceDestroyer> surface(
      svg ? cairo_svg_surface_create_for_stream(WriteToFile, out, request.width, request.height)
          : cairo_image_surface_create(CAIRO_FORMAT_RGB24, request.width, request.height));
  {
    // The context is destroyed at the end of this block, before the surface is finished or
    // encoded.
    std::unique_ptr<cairo_t, ContextDestroyer> cr(cairo_create(surface.get()));
    Draw(cr.get(), request);
    // cairo keeps the first error in the context and ignores later drawing, so one check after
    // Draw covers every step.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      return "cannot draw the picture: " + std::string(cairo_status_to_string(cairo_status(cr.get())));
    }
  }
  // errno is cleared so that, after a failure, a nonzero value can be given as the reason; with
  // zero, cairo's status is reported instead.
  errno = 0;
  cairo_status_t status;
  if (svg) {
    // Finishing the SVG surface writes out its document; the PNG is encoded from the image surface
    // only in the other branch.
    cairo_surface_finish(surface.get());
    status = cairo_surface_status(surface.get());
  } else {
    status = cairo_surface_write_to_png_stream(surface.get(), WriteToFile, out);
  }
  // The flush checks the bytes still buffered by stdio. A failed close below counts only when
  // nothing failed before, so the first error's reason is kept.
  bool written = status == CAIRO_STATUS_SUCCESS && std::fflush(out) == 0;
  int error = errno;
  // release takes the FILE out of the unique_ptr so that it is closed exactly once, here, with its
  // result checked.
  if (!toStandardOutput && std::fclose(file.release()) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    return "cannot write the picture to " + where + ": " +
           (error != 0 ? std::strerror(error) : cairo_status_to_string(status));
  }
  return "";
}
