/*
 * Reads the text of --input into an InputChoice: the bare words pulse, alsa and jack first, then
 * the prefixed forms through After, and anything else is an error; `error` is written only when
 * nothing is returned.
 */
#include "platform/linux/sound/input_choice.h"

const char* const InputForms =
    "INPUT is one of:\n"
    "  pulse           the default source of the sound server (PulseAudio, or PipeWire's pipewire-pulse)\n"
    "  pulse:SOURCE    that source, named as \"pactl list short sources\" prints it\n"
    "  alsa            ALSA's \"default\"\n"
    "  alsa:PCM        that ALSA PCM, such as hw:1 or plughw:CARD=USB,DEV=0\n"
    "  jack            a JACK client, its ports connected to the first two physical capture ports\n"
    "  jack:P1,P2      the same, connected to the JACK ports P1 and P2\n"
    "  jack:none       the same, connected to nothing (connect it yourself)\n"
    "Without --input: the sound server when one answers, else JACK when a JACK server runs,\n"
    "else ALSA's \"default\". quorvel --list-inputs lists what your machine has.\n";

namespace {

// What follows "way:" in text, if text starts so.
std::optional<std::string> After(const std::string& text, const std::string& way) {
  // rfind from position 0 only tests the start, and the colon is part of it: "pulsex" matches no
  // form.
  if (text.rfind(way + ":", 0) != 0) return std::nullopt;
  return text.substr(way.size() + 1);
}

}  // namespace

std::optional<InputChoice> ParseInputChoice(const std::string& text, std::string& error) {
  InputChoice choice;
  // Bare pulse leaves name empty, which means the server's default source.
  if (text == "pulse") {
    choice.way = InputChoice::Way::Pulse;
    return choice;
  }
  if (text == "alsa") {
    choice.way = InputChoice::Way::Alsa;
    choice.name = "default";
    return choice;
  }
  if (text == "jack") {
    choice.way = InputChoice::Way::Jack;
    choice.jack = JackConnections::FirstPhysicalCapture();
    return choice;
  }
  if (const auto source = After(text, "pulse")) {
    // An empty name after the colon is refused rather than read as the default.
    if (source->empty()) {
      error = "\"pulse:\" names no source (pulse for the default one)";
      return std::nullopt;
    }
    choice.way = InputChoice::Way::Pulse;
    choice.name = *source;
    return choice;
  }
  if (const auto pcm = After(text, "alsa")) {
    if (pcm->empty()) {
      error = "\"alsa:\" names no PCM (alsa for ALSA's \"default\")";
      return std::nullopt;
    }
    choice.way = InputChoice::Way::Alsa;
    choice.name = *pcm;
    return choice;
  }
  if (const auto ports = After(text, "jack")) {
    choice.way = InputChoice::Way::Jack;
    // Only the exact word none; "jack:" has no comma and fails below.
    if (*ports == "none") {
      choice.jack = JackConnections::Nothing();
      return choice;
    }
    const size_t comma = ports->find(',');
    // Splits at the first comma, which must have text on both sides: "jack:a:x,b:y" gives "a:x"
    // and "b:y", while "jack:,b" and "jack:a," fail. A later comma stays in P2.
    if (comma == std::string::npos || comma == 0 || comma + 1 == ports->size()) {
      error = "\"" + text + "\" does not name two JACK ports (jack:P1,P2, such as jack:system:capture_1,system:capture_2)";
      return std::nullopt;
    }
    choice.jack = JackConnections::Ports(ports->substr(0, comma), ports->substr(comma + 1));
    return choice;
  }
  // Matching is exact, so "Pulse" or " alsa" lands here.
  error = "\"" + text + "\" is not an input: pulse[:SOURCE], alsa[:PCM] or jack[:P1,P2|none] (quorvel --list-inputs lists them)";
  return std::nullopt;
}
