/*
 * Chooses one screen scale from the command line, QUORVEL_SCALE, GDK_SCALE and the X resource
 * Xft.dpi. ChooseScale decides from the three texts as found, touching neither the environment nor
 * X; ScreenScale gathers them from the process and FLTK's display, and returns an in-range
 * command-line value before opening any display.
 */
#include "platform/linux/screen_scale.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "face/scale.h"

namespace {

// The whole number the text is, all of it (spaces around allowed), or nothing.
std::optional<long> WholeNumber(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno only on failure, so it is cleared first; an ERANGE overflow is refused
  // rather than clamped.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  // Only spaces and tabs may follow the digits: " 3\t" gives 3, "3x" gives nothing.
  if (*end != '\0') return std::nullopt;
  return value;
}

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

ScaleChoice ChooseScale(const std::optional<std::string>& quorvelScale, const std::optional<std::string>& gdkScale,
                        const std::optional<std::string>& xftDpi) {
  ScaleChoice choice;
  if (quorvelScale) {
    const std::optional<long> n = WholeNumber(*quorvelScale);
    if (n && *n >= SmallestScale && *n <= LargestScale) {
      choice.scale = static_cast<int>(*n);
      return choice;
    }
    // An invalid QUORVEL_SCALE only warns; the search goes on to GDK_SCALE.
    choice.warning = "quorvel: QUORVEL_SCALE=\"" + *quorvelScale + "\" ignored: the scale is 1, 2, 3 or 4";
  }
  if (gdkScale) {
    if (const std::optional<long> n = WholeNumber(*gdkScale); n && *n >= 1) {
      // Large values are clamped (8 gives LargestScale); zero or negative ones fall through to
      // Xft.dpi.
      choice.scale = *n > LargestScale ? LargestScale : static_cast<int>(*n);
      return choice;
    }
  }
  if (xftDpi) {
    // Usually a whole number, but the resource is text: "96", "192.0".
    const char* begin = xftDpi->c_str();
    char* end = nullptr;
    const double dpi = std::strtod(begin, &end);
    if (end != begin && std::isfinite(dpi) && dpi > 0 && dpi < 10000) {
      choice.scale = ScaleForDpi(static_cast<int>(std::lround(dpi)));
      return choice;
    }
  }
  choice.scale = 1;
  return choice;
}

int ScreenScale(int commandLineScale) {
  if (commandLineScale >= SmallestScale && commandLineScale <= LargestScale) return commandLineScale;
  fl_open_display();
  std::optional<std::string> xftDpi;
  if (const char* dpi = XGetDefault(fl_display, "Xft", "dpi")) xftDpi = dpi;
  const ScaleChoice choice = ChooseScale(Environment("QUORVEL_SCALE"), Environment("GDK_SCALE"), xftDpi);
  if (!choice.warning.empty()) std::fprintf(stderr, "%s\n", choice.warning.c_str());
  return choice.scale;
}
