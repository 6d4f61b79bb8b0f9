#include "platform/linux/sound/input_list.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "platform/linux/sound/alsa/alsa_pcms.h"
#include "platform/linux/sound/jack/jack_wave_in.h"
#include "platform/linux/sound/pulse/pulse_sources.h"

namespace {

using Entry = std::pair<std::string, std::string>;  // the input, what it is

// The input as one word of a shell's command line, or of a desktop entry's
// Exec line: as it is, or in double quotes when it holds a space or a
// character either would take for itself. JACK's ports on PipeWire are
// named after their devices ("Built-in Audio Analog Stereo:capture_FL").
std::string AsOneWord(const std::string& input) {
  constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:,/@+=";
  if (!input.empty() && input.find_first_not_of(plain) == std::string::npos) return input;
  std::string word = "\"";
  for (const char c : input) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') word += '\\';
    word += c;
  }
  word += '"';
  return word;
}

// The JACK ports two by two, within each client in its order, for jack:P1,P2;
// a client's last odd port feeds both dials.
std::vector<Entry> JackEntries(const std::vector<JackSourcePort>& ports) {
  std::vector<Entry> entries;
  std::vector<std::string> physical;
  std::map<std::string, std::vector<const JackSourcePort*>> byClient;
  std::vector<std::string> clients;
  for (const JackSourcePort& port : ports) {
    const std::string client = port.name.substr(0, port.name.find(':'));
    if (byClient.find(client) == byClient.end()) clients.push_back(client);
    byClient[client].push_back(&port);
    if (port.physical) physical.push_back(port.name);
  }
  if (!physical.empty())
    entries.push_back({"jack", "JACK, the first two physical capture ports: " + physical[0] +
                                   (physical.size() > 1 ? " and " + physical[1] : " on both dials")});
  for (const std::string& client : clients) {
    const auto& list = byClient[client];
    for (size_t i = 0; i < list.size(); i += 2) {
      const JackSourcePort& a = *list[i];
      const JackSourcePort& b = i + 1 < list.size() ? *list[i + 1] : a;
      entries.push_back({"jack:" + a.name + "," + b.name,
                         std::string("JACK, ") + (a.physical ? "physical capture ports of " : "ports of ") + client});
    }
  }
  entries.push_back({"jack:none", "JACK, the meter's ports connected to nothing (connect them yourself)"});
  return entries;
}

}  // namespace

InputListing ListInputs() {
  InputListing listing;
  std::vector<Entry> entries;

  std::string whyNot;
  if (const auto sources = PulseSources(whyNot)) {
    for (const PulseSource& source : *sources) {
      if (source.isDefault) entries.push_back({"pulse", "the sound server's default source, now " + source.name});
    }
    for (const PulseSource& source : *sources)
      entries.push_back({"pulse:" + source.name, source.description + (source.isDefault ? " (the default)" : "")});
  } else {
    listing.notes.push_back("no sources of a sound server: " + whyNot);
  }

  if (JackWaveIn::ServerRuns()) {
    const std::vector<Entry> jack = JackEntries(JackWaveIn::SourcePorts());
    entries.insert(entries.end(), jack.begin(), jack.end());
  } else {
    listing.notes.push_back("no JACK ports: no JACK server is running");
  }

  for (const AlsaPcm& pcm : AlsaCapturePcms())
    entries.push_back({"alsa:" + pcm.name, "ALSA" + (pcm.description.empty() ? "" : ", " + pcm.description)});

  for (Entry& entry : entries) entry.first = AsOneWord(entry.first);
  size_t width = 0;
  for (const Entry& entry : entries) width = std::max(width, entry.first.size());
  width = std::min<size_t>(width, 40);
  for (const auto& [input, what] : entries) {
    std::string line = input;
    line.append(input.size() < width ? width - input.size() : 0, ' ');
    line += "  ";
    line += what;
    listing.lines.push_back(std::move(line));
  }
  return listing;
}
