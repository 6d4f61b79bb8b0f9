#include "platform/linux/sound/alsa/alsa_pcms.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace {

// A hint's value, freed with it; "" when the hint has none.
std::string HintValue(const void* hint, const char* id) {
  char* value = snd_device_name_get_hint(hint, id);
  if (value == nullptr) return "";
  std::string text = value;
  std::free(value);  // NOLINT(cppcoreguidelines-no-malloc): ALSA allocates it with malloc
  return text;
}

}  // namespace

std::vector<AlsaPcm> AlsaCapturePcms() {
  std::vector<AlsaPcm> pcms;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return pcms;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    // No direction means both.
    if (HintValue(*hint, "IOID") == "Output") continue;
    AlsaPcm pcm{HintValue(*hint, "NAME"), ""};
    if (pcm.name.empty()) continue;
    // A description's lines (the card, then the device) on one.
    for (const char c : HintValue(*hint, "DESC")) pcm.description += c == '\n' ? std::string(", ") : std::string(1, c);
    pcms.push_back(std::move(pcm));
  }
  snd_device_name_free_hint(hints);
  return pcms;
}
