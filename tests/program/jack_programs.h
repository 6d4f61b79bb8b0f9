// What the end-to-end tests of the meter's JACK input run beside it: the
// tests' own tone client (tests/sound/jack_tone.cpp, QUORVEL_JACK_TONE),
// the same tone written to a file for the analyser, and the meter's ports
// as jack_lsp shows them. Each runs its JACK programs through `through`
// when it is given (such as "pw-jack", for PipeWire's JACK), never
// opening a JACK client in the test's own process.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/meter_session.h"
#include "tests/sound/jack_helpers.h"

// The tone jack_tone plays at 48 kHz (a 1 kHz sine of each amplitude, full
// scale 1.0), sample for sample, as a floating-point WAV file: the analyser
// converts its samples to 16 bits as the meter's JACK input does.
inline std::filesystem::path WriteJackTone(const std::filesystem::path& file, float amplitudeA, float amplitudeB,
                                           double seconds) {
  constexpr uint64_t rate = 48000;
  constexpr uint64_t hertz = 1000;
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
  if (sf == nullptr) throw std::runtime_error("cannot write " + file.string());
  const auto frames = static_cast<uint64_t>(std::llround(seconds * rate));
  std::vector<float> samples(2 * frames);
  for (uint64_t k = 0; k < frames; ++k) {
    const uint64_t cycles = ((k % rate) * hertz) % rate;
    const double s = std::sin(2 * std::numbers::pi * static_cast<double>(cycles) / static_cast<double>(rate));
    samples[2 * k] = static_cast<float>(amplitudeA * s);
    samples[2 * k + 1] = static_cast<float>(amplitudeB * s);
  }
  sf_writef_float(sf, samples.data(), static_cast<sf_count_t>(frames));
  sf_close(sf);
  return file;
}

// jack_tone on the JACK server of the environment (JACK_DEFAULT_SERVER),
// as a client of the given name with ports "<name>:A" and "<name>:B",
// until destroyed or killed.
class ToneClient {
 public:
  ToneClient(std::string name, float amplitudeA, float amplitudeB, std::string through = "")
      : name_(std::move(name)), through_(std::move(through)) {
    std::vector<std::string> argv;
    if (!through_.empty()) argv.push_back(through_);
    for (const std::string& word : {std::string(QUORVEL_JACK_TONE), name_, std::string("1000"), Exact(amplitudeA),
                                    Exact(amplitudeB)})
      argv.push_back(word);
    pid_ = Spawn(argv);
    if (!WaitUntil([&] { return JackGraph(through_).count(PortA()) != 0; }, std::chrono::milliseconds(10000)))
      throw std::runtime_error("the tone client did not come up");
  }
  ~ToneClient() { End(SIGTERM); }
  ToneClient(const ToneClient&) = delete;
  ToneClient& operator=(const ToneClient&) = delete;

  std::string PortA() const { return name_ + ":A"; }
  std::string PortB() const { return name_ + ":B"; }
  // "jack:<name>:A,<name>:B", the meter's --input for the tone.
  std::string Input() const { return "jack:" + PortA() + "," + PortB(); }

  // Ends the client with the signal (SIGKILL once its server is gone: it
  // would wait for the server to close it).
  void End(int signo) {
    if (pid_ <= 0) return;
    kill(pid_, signo);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  // The float as a text that reads back as the same float.
  static std::string Exact(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
  }

  std::string name_;
  std::string through_;
  pid_t pid_ = 0;
};

// What the meter's ports "Quorvel:A" and "Quorvel:B" are connected to,
// as jack_lsp -c lists it; nothing when the meter has no ports there.
struct MeterLinks {
  std::vector<std::string> a, b;
  friend bool operator==(const MeterLinks&, const MeterLinks&) = default;
};
inline std::optional<MeterLinks> LinksOfTheMetersPorts(const std::string& through = "") {
  const auto graph = JackGraph(through);
  const auto a = graph.find("Quorvel:A");
  const auto b = graph.find("Quorvel:B");
  if (a == graph.end() || b == graph.end()) return std::nullopt;
  return MeterLinks{a->second, b->second};
}

inline std::string Describe(const std::optional<MeterLinks>& links) {
  if (!links) return "no meter ports";
  std::string text;
  for (const auto& [port, list] : {std::pair{"A", &links->a}, std::pair{"B", &links->b}}) {
    text += std::string(" Quorvel:") + port + " <-";
    for (const std::string& source : *list) text += " " + source;
    if (list->empty()) text += " nothing";
  }
  return text;
}

// A --list-inputs line's first word as printed: up to the first space, or
// a whole word in double quotes (an input that holds a space, as JACK's
// ports on PipeWire do).
inline std::string PrintedWord(const std::string& line) {
  if (line.empty() || line[0] != '"') return line.substr(0, line.find(' '));
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      return line.substr(0, i + 1);
    }
  }
  return line;
}

// The word as a shell takes it: without its double quotes and escapes.
inline std::string ShellWord(const std::string& printed) {
  if (printed.empty() || printed[0] != '"') return printed;
  std::string word;
  for (size_t i = 1; i + 1 < printed.size(); ++i) {
    if (printed[i] == '\\') ++i;
    word += printed[i];
  }
  return word;
}
