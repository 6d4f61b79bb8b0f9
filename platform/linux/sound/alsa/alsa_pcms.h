// The ALSA PCMs that can record, as ALSA's configuration names them (for
// --list-inputs): "default", the sound server's plugin, each card's hw and
// plughw devices and the like.
#pragma once

#include <string>
#include <vector>

struct AlsaPcm {
  std::string name;         // for snd_pcm_open: "default", "hw:CARD=USB,DEV=0"
  std::string description;  // on one line
};

std::vector<AlsaPcm> AlsaCapturePcms();
