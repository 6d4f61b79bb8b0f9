#include "meter/settings_store.h"

#include <algorithm>
#include <vector>

namespace {

// Under HKEY_CURRENT_USER.
constexpr std::string_view SettingsKey = "Software\\Orvane\\Quorvel\\";

// A string value (REG_SZ, or REG_EXPAND_SZ taken without expansion) up to its
// first NUL; empty when missing or of another type.
std::string ReadText(SettingsRegistry& key, std::string_view name) {
  RegistryType type{};
  std::vector<uint8_t> data;
  if (!key.QueryValue(name, type, data).ok() ||
      (type != RegistryType::String && type != RegistryType::ExpandString))
    return {};
  return std::string(data.begin(), std::find(data.begin(), data.end(), uint8_t(0)));
}

// A REG_DWORD of at most 4 bytes, little-endian; nothing when missing, of
// another type or longer.
std::optional<uint32_t> ReadDword(SettingsRegistry& key, std::string_view name) {
  RegistryType type{};
  std::vector<uint8_t> data;
  if (!key.QueryValue(name, type, data).ok() || type != RegistryType::Dword || data.size() > 4)
    return std::nullopt;
  uint32_t n = 0;
  for (size_t i = 0; i < data.size(); ++i) n |= uint32_t(data[i]) << (8 * i);
  return n;
}

bool ReadFlag(SettingsRegistry& key, std::string_view name, bool fallback) {
  auto n = ReadDword(key, name);
  return n ? *n != 0 : fallback;
}

int32_t ReadPosition(SettingsRegistry& key, std::string_view name, int32_t fallback) {
  auto n = ReadDword(key, name);
  return n ? static_cast<int32_t>(*n) : fallback;
}

// One batch of writes: the key is opened, the values are set in turn, the
// key is closed, and every value that could not be stored is named in one
// message; the caller goes on with its own steps either way. A key may hold
// its sets until it is closed: a failure at the close is every value of the
// batch that the key had taken.
class WriteBatch {
 public:
  explicit WriteBatch(SettingsRegistry& key) : key_(key), keyStatus_(key.OpenKey(SettingsKey)) {}

  void Text(std::string_view name, std::string_view text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    Set(name, RegistryType::String, data);
  }

  void Dword(std::string_view name, uint32_t n) {
    const uint8_t data[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    Set(name, RegistryType::Dword, data);
  }

  // Closes the key; the message when a value could not be stored.
  std::optional<std::string> Finish() {
    const RegistryStatus closed = key_.CloseKey();
    if (!closed.ok())
      for (auto& value : values_)
        if (!value.failure) value.failure = closed.reason;
    if (std::none_of(values_.begin(), values_.end(), [](const Value& v) { return v.failure.has_value(); }))
      return std::nullopt;
    return Message();
  }

 private:
  struct Value {
    std::string name;
    std::optional<std::string> failure;  // why it could not be stored
  };

  // Once the key has refused a write (anything but a value it cannot hold),
  // the rest of the batch is not tried: it would meet the same obstacle, and
  // a lock kept by another program would make each try wait again.
  void Set(std::string_view name, RegistryType type, std::span<const uint8_t> data) {
    Value& value = values_.emplace_back(Value{std::string(name), std::nullopt});
    if (!keyStatus_.ok()) {
      value.failure = keyStatus_.reason;
      return;
    }
    RegistryStatus s = key_.SetValue(name, type, data);
    if (s.ok()) return;
    if (!s.valueRefused) keyStatus_ = s;
    value.failure = s.reason;
  }

  // One sentence per distinct reason, naming its values, where they are
  // kept and the reason.
  std::string Message() const {
    const std::string where = key_.Location();
    std::vector<std::string> reasons;
    for (const auto& v : values_)
      if (v.failure && std::find(reasons.begin(), reasons.end(), *v.failure) == reasons.end())
        reasons.push_back(*v.failure);
    std::string message;
    for (const auto& reason : reasons) {
      std::vector<std::string> names;
      for (const auto& v : values_)
        if (v.failure == reason) names.push_back('"' + v.name + '"');
      if (!message.empty()) message += '\n';
      message += names.size() == 1 ? "The setting " : "The settings ";
      for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += i + 1 == names.size() ? " and " : ", ";
        message += names[i];
      }
      message.append(" could not be stored in ").append(where).append(": ").append(reason).append(".");
    }
    return message;
  }

  SettingsRegistry& key_;
  RegistryStatus keyStatus_;
  std::vector<Value> values_;  // the batch, in the order of its sets
};

}  // namespace

Settings SettingsStore::Load() {
  // The start values, kept when the key cannot be opened.
  Settings s;
  s.alwaysOnTop = true;
  s.amber = true;
  s.showStrip = true;
  s.minus6dBLaw = true;
  s.calibrationText.clear();
  s.savedLeft = 0;
  s.savedTop = 0;

  if (registry_.OpenKey(SettingsKey).ok()) {
    s.calibrationText = ReadText(registry_, "cal");
    s.amber = ReadFlag(registry_, "amber", true);
    // The one fallback that differs from its start value. A key that opens
    // but holds no "OnTop" (stored as "ontop": names match in any letter
    // case) is a meter whose dialog has never been confirmed, since only
    // OK writes the value: a new meter does not keep itself above the
    // user's other windows until "Aways on top" is ticked. The start value,
    // on top, stays only when the key cannot be read at all: the window
    // then keeps the state it is created in.
    s.alwaysOnTop = ReadFlag(registry_, "OnTop", false);
    s.showStrip = ReadFlag(registry_, "ShowMS", true);
    s.minus6dBLaw = ReadFlag(registry_, "Msix", true);
    s.savedLeft = ReadPosition(registry_, "left", 200);
    s.savedTop = ReadPosition(registry_, "top", 200);
    registry_.CloseKey();  // nothing was set: nothing to store, nothing to fail
  }

  if (s.calibrationText.empty()) s.calibrationText = "-12";
  return s;
}

std::optional<std::string> SettingsStore::SaveDialogSettings(const Settings& settings) {
  WriteBatch batch(registry_);
  batch.Text("cal", settings.calibrationText);
  batch.Dword("amber", settings.amber ? 1 : 0);
  batch.Dword("ontop", settings.alwaysOnTop ? 1 : 0);
  batch.Dword("Msix", settings.minus6dBLaw ? 1 : 0);
  batch.Dword("ShowMS", settings.showStrip ? 1 : 0);
  return batch.Finish();
}

std::optional<std::string> SettingsStore::SaveWindowPosition(int32_t left, int32_t top) {
  WriteBatch batch(registry_);
  batch.Dword("left", static_cast<uint32_t>(left));
  batch.Dword("top", static_cast<uint32_t>(top));
  return batch.Finish();
}
