// What --list-inputs prints on Linux: every input --input can name, one a
// line, each line's first word usable as it stands on a shell's command
// line or a desktop entry's Exec line (in double quotes when the input
// holds a space, as JACK's ports on PipeWire do): the sound server's
// sources (the default marked), JACK's ports that can feed the meter, and
// the ALSA PCMs that record.
#pragma once

#include <string>
#include <vector>

struct InputListing {
  std::vector<std::string> lines;  // for standard output
  std::vector<std::string> notes;  // why a kind of input is missing, for standard error
};

InputListing ListInputs();
