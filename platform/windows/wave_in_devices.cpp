/*
 * Resolves an --input choice against winmm's wave-input devices and words the messages about it.
 * FromText keeps the text and, unless it is all digits, a name part; Find matches a choice against
 * a list of names, comparing name parts in capitals so that case is ignored; DeviceNow fetches the
 * current list only for a name part. Describe and NotThere build their messages from the same
 * fields.
 */
#include "platform/windows/wave_in_devices.h"

#include <charconv>
#include <limits>

#include "platform/windows/winmm.h"

namespace {

// The text in capitals, as the user's locale writes them (the names are in
// the system's ANSI code page, as winmm gives them).
std::string Capitals(std::string text) {
  if (!text.empty()) CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::vector<std::string> WaveInDeviceNames() {
  std::vector<std::string> names;
  const UINT count = waveInGetNumDevs();
  for (UINT device = 0; device < count; ++device) {
    WAVEINCAPSA caps{};
    // A device that does not answer keeps its number, with no name.
    if (waveInGetDevCapsA(device, &caps, sizeof caps) != winmm::NoError) caps.szPname[0] = '\0';
    names.emplace_back(caps.szPname);
  }
  return names;
}

std::string InputList(const std::vector<std::string>& names) {
  std::string list;
  // The names {"Mic", "Line"} give "0 Mic\n1 Line\n".
  for (size_t device = 0; device < names.size(); ++device) list += std::to_string(device) + " " + names[device] + "\n";
  return list;
}

InputChoice InputChoice::FromText(std::string_view text) {
  InputChoice choice;
  choice.text_ = std::string(text);
  // Only digits make a number, so "usb", "-1" and "2a" all become name parts.
  if (!AllDigits(text)) {
    choice.namePart_ = std::string(text);
    return choice;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), choice.number_);
  // A digit string too long for uint64_t, such as twenty nines, is set to the maximum, so it still
  // names no device.
  if (error == std::errc::result_out_of_range) choice.number_ = std::numeric_limits<uint64_t>::max();
  return choice;
}

std::optional<unsigned> InputChoice::Find(const std::vector<std::string>& names) const {
  if (!namePart_) {
    // A number at or past the list's size is not there: with three names, 3 fails.
    if (number_ < names.size()) return static_cast<unsigned>(number_);
    return std::nullopt;
  }
  const std::string part = Capitals(*namePart_);
  for (size_t device = 0; device < names.size(); ++device)
    if (Capitals(names[device]).find(part) != std::string::npos) return static_cast<unsigned>(device);
  return std::nullopt;
}

std::optional<unsigned> InputChoice::DeviceNow() const {
  if (namePart_) return Find(WaveInDeviceNames());
  // WAVE_MAPPER, the last number, is no device.
  if (number_ >= std::numeric_limits<unsigned>::max()) return std::nullopt;
  return static_cast<unsigned>(number_);
}

std::string InputChoice::Describe() const {
  if (namePart_) return "the device whose name contains \"" + *namePart_ + "\"";
  return "device " + text_;
}

std::string InputChoice::NotThere(const std::vector<std::string>& names) const {
  std::string line = namePart_ ? "quorvel: --input \"" + text_ + "\": no sound input device's name contains it"
                               : "quorvel: --input " + text_ + ": there is no sound input device " + text_;
  // With no devices there is no range to name.
  if (names.empty()) return line + " (Windows lists none)";
  if (namePart_) return line + " (--list-inputs lists them)";
  // Three names give "devices 0 to 2 are there".
  const std::string there =
      names.size() == 1 ? "device 0 is there" : "devices 0 to " + std::to_string(names.size() - 1) + " are there";
  return line + " (" + there + "; --list-inputs lists them)";
}
