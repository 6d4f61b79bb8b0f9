// The picture of a programme: both needles' readings against time, each
// pixel column spanning the highest and lowest reading of its stretch of
// buffers (so that no peak is lost however long the file), the marks 1 to 7
// as lines labelled as on the dial, the limit mark, the overloads, and the
// file's name and length as a title. With the loudness, a second panel
// below: the short-term loudness against time in LUFS, the momentary
// loudness fainter behind it, and the loudness target with its tolerance
// shaded. Drawn with cairo, as PNG or SVG.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "metering/block_analysis.h"
#include "tools/analyse/loudness.h"
#include "tools/analyse/loudness_limits.h"
#include "tools/analyse/programme_summary.h"

// Both needles' readings after one buffer (1 ... 255 each).
struct NeedlePair {
  uint8_t left = 0;
  uint8_t right = 0;
};

struct Rgb {
  uint8_t red, green, blue;
};

// The colours a reader of the picture (or a test) tells things apart by.
namespace plot_colours {
inline constexpr Rgb Background{255, 255, 255};
inline constexpr Rgb MarkLine{176, 176, 176};
inline constexpr Rgb ScaleEnd{96, 96, 96};  // the lines of 0 and 255, the time ticks
inline constexpr Rgb LeftNeedle{31, 90, 180};   // drawn opaque
inline constexpr Rgb RightNeedle{230, 120, 0};  // drawn over the left one, see-through
inline constexpr Rgb Overload{220, 30, 30};
inline constexpr Rgb Limit{200, 0, 0};
// The loudness panel.
inline constexpr Rgb LoudnessLine{214, 214, 214};  // every 10 LU
inline constexpr Rgb ShortTerm{110, 40, 150};      // drawn opaque
inline constexpr Rgb Momentary{110, 40, 150};      // drawn see-through (MomentaryAlpha)
inline constexpr double MomentaryAlpha = 0.3;
inline constexpr Rgb Target{20, 140, 60};          // the target's line; its band see-through
inline constexpr double TargetBandAlpha = 0.22;
}  // namespace plot_colours

// The loudness panel's scale, top to bottom.
inline constexpr double PlotLoudnessTop = 0.0;       // LUFS
inline constexpr double PlotLoudnessBottom = -60.0;  // LUFS; anything quieter is drawn here

inline constexpr int DefaultPlotWidth = 1200;
inline constexpr int DefaultPlotHeight = 400;
// Sizes the picture may be asked for.
inline constexpr int LeastPlotWidth = 400;
inline constexpr int LeastPlotHeight = 200;
inline constexpr int MostPlotSide = 16000;
// With the loudness panel.
inline constexpr int DefaultLoudnessPlotHeight = 700;
inline constexpr int LeastLoudnessPlotHeight = 320;

struct PlotRequest {
  std::string title;       // the file's name
  std::string lengthText;  // hh:mm:ss.cc
  int sampleRate = 48000;
  ChannelMode mode = ChannelMode::AB;
  std::span<const NeedlePair> readings;  // one per buffer
  const ProgrammeSummary* summary = nullptr;
  const LoudnessFigures* loudness = nullptr;  // the second panel, when given
  LoudnessLimit loudnessLimit;                // its target, shaded
  int width = DefaultPlotWidth;
  int height = DefaultPlotHeight;
};

enum class PictureFormat { Png, Svg };

// The format a picture's path asks for: ".png" or ".svg" (in any case), or
// "-" for a PNG on standard output; nothing for any other name.
std::optional<PictureFormat> PictureFormatOf(const std::string& path);

// Writes the picture to `path` (standard output for "-") in the format its
// name asks for. Returns "" or why it could not be written.
std::string WriteNeedlePlot(const PlotRequest& request, const std::string& path);
