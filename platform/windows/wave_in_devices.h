// The sound inputs --input names on Windows: winmm's wave-input devices,
// numbered from 0 as waveInGetNumDevs and waveInGetDevCapsA number them.
// A device is chosen by its number or by part of its name (the first
// device whose name contains it, in any case). A choice by name is looked
// up again at every open, so that a device plugged in again under another
// number is still the one chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The devices' names, in winmm's order (the name of device N at N).
std::vector<std::string> WaveInDeviceNames();

// What --list-inputs prints: one line per device, its number, a space and
// its name ("0 PulseAudio").
std::string InputList(const std::vector<std::string>& names);

class InputChoice {
 public:
  // Device 0, the first: the meter's input without --input.
  InputChoice() = default;
  // From --input's text: a number of digits only is a device's number;
  // any other text is part of a device's name.
  static InputChoice FromText(std::string_view text);

  // The device among these names (winmm's numbering) this choice names, if
  // it is there.
  std::optional<unsigned> Find(const std::vector<std::string>& names) const;
  // The device to open now: a number as it stands (winmm refuses one no
  // device has; never the wave mapper's), a name among the devices there
  // now.
  std::optional<unsigned> DeviceNow() const;

  // For messages: "device 9", or "the device whose name contains \"usb\"".
  std::string Describe() const;
  // The line for a device that is not there: what --input asked for, and
  // what there is instead.
  std::string NotThere(const std::vector<std::string>& names) const;

 private:
  std::string text_ = "0";  // as given
  uint64_t number_ = 0;  // a number too large for any device stays too large
  std::optional<std::string> namePart_;
};
