// The input the user names with --input on Linux:
//   pulse, pulse:SOURCE   the PulseAudio protocol's default source, or SOURCE
//                         (a name as "pactl list short sources" prints it)
//   alsa, alsa:PCM        ALSA's "default", or PCM ("hw:1", "plughw:CARD=USB,DEV=0")
//   jack, jack:P1,P2, jack:none
//                         a JACK client whose two ports are connected to the
//                         first two physical capture ports, to P1 and P2, or
//                         to nothing
// and nothing at all for the meter's own order (the PulseAudio protocol
// when a server answers, else JACK when a server runs, else ALSA's
// "default").
#pragma once

#include <optional>
#include <string>

#include "platform/linux/sound/jack/jack_wave_in.h"

struct InputChoice {
  enum class Way { MetersOrder, Pulse, Alsa, Jack };
  Way way = Way::MetersOrder;
  std::string name;       // Pulse: the source ("": the default); Alsa: the PCM
  JackConnections jack;   // Jack: what its ports are connected to
};

// The choice the text names; nothing, with `error` saying why in a clause,
// when it names none.
std::optional<InputChoice> ParseInputChoice(const std::string& text, std::string& error);

// INPUT's forms, for --help.
extern const char* const InputForms;
