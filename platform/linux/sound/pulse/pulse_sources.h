// The sources a sound server that speaks the PulseAudio protocol offers,
// asked once (for --list-inputs): a connection of its own, closed again.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct PulseSource {
  std::string name;         // as "pactl list short sources" prints it
  std::string description;  // as a mixer shows it
  bool isDefault = false;
};

// The server's sources, in its order; nothing, with `whyNot` set, when no
// server answers within 2 s (it never starts one).
std::optional<std::vector<PulseSource>> PulseSources(std::string& whyNot);
