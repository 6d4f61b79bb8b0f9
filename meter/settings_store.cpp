#include "meter/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/settings_file/key_file.h"

std::string CalibrationText;
bool OnTopFlag = true;
bool ShowMSFlag = true;
bool MsixFlag = true;
bool AmberFlag = true;
int32_t SavedLeft = 0;
int32_t SavedTop = 0;

namespace {

using registry::REG_DWORD;
using registry::REG_EXPAND_SZ;
using registry::REG_SZ;

// Under HKEY_CURRENT_USER.
constexpr std::string_view SettingsKey = "Software\\Orvane\\Quorvel\\";

SettingsFailureReporter& Reporter() {
  static SettingsFailureReporter reporter;
  return reporter;
}

void ReportFailure(std::string_view message) {
  if (Reporter()) {
    Reporter()(message);
  } else {
    std::cerr << message << std::endl;
  }
}

// A string value (REG_SZ, or REG_EXPAND_SZ taken without expansion) up to its
// first NUL; empty when missing or of another type.
std::string ReadText(const registry::Key& key, std::string_view name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!registry::QueryValue(key, name, type, data).ok() || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::string(data.begin(), std::find(data.begin(), data.end(), uint8_t(0)));
}

// A REG_DWORD of at most 4 bytes, little-endian; nothing when missing, of
// another type or longer.
std::optional<uint32_t> ReadDword(const registry::Key& key, std::string_view name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!registry::QueryValue(key, name, type, data).ok() || type != REG_DWORD || data.size() > 4) return std::nullopt;
  uint32_t n = 0;
  for (size_t i = 0; i < data.size(); ++i) n |= uint32_t(data[i]) << (8 * i);
  return n;
}

bool ReadFlag(const registry::Key& key, std::string_view name, bool fallback) {
  auto n = ReadDword(key, name);
  return n ? *n != 0 : fallback;
}

int32_t ReadPosition(const registry::Key& key, std::string_view name, int32_t fallback) {
  auto n = ReadDword(key, name);
  return n ? static_cast<int32_t>(*n) : fallback;
}

// One batch of writes: the key is opened, the values are set in turn, the
// key is closed, and every value that could not be stored is reported in
// one message; the caller goes on with its own steps either way.
class WriteBatch {
 public:
  WriteBatch() : fileStatus_(registry::CreateKey(SettingsKey, key_)) {}

  void Text(std::string_view name, std::string_view text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    Set(name, REG_SZ, data);
  }

  void Dword(std::string_view name, uint32_t n) {
    const uint8_t data[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    Set(name, REG_DWORD, data);
  }

  // Closes the key; false when a value could not be stored.
  bool Finish() {
    registry::CloseKey(key_);
    if (failures_.empty()) return true;
    ReportFailure(Message());
    return false;
  }

 private:
  // Once the file has refused a write (anything but a value it cannot hold),
  // the rest of the batch is not tried: it would meet the same obstacle, and
  // a lock kept by another program would make each try wait again.
  void Set(std::string_view name, uint32_t type, std::span<const uint8_t> data) {
    if (fileStatus_.ok()) {
      registry::Status s = registry::SetValue(key_, name, type, data);
      if (s.ok()) return;
      if (s.error != EINVAL) fileStatus_ = s;
      failures_.emplace_back(std::string(name), s.reason);
      return;
    }
    failures_.emplace_back(std::string(name), fileStatus_.reason);
  }

  // One sentence per distinct reason, naming its values, the file and the
  // reason.
  std::string Message() const {
    const std::string file = key_.file.empty() ? std::string("the settings file") : key_.file.string();
    std::vector<std::string> reasons;
    for (const auto& f : failures_)
      if (std::find(reasons.begin(), reasons.end(), f.second) == reasons.end()) reasons.push_back(f.second);
    std::string message;
    for (const auto& reason : reasons) {
      std::vector<std::string> names;
      for (const auto& f : failures_)
        if (f.second == reason) names.push_back('"' + f.first + '"');
      if (!message.empty()) message += '\n';
      message += names.size() == 1 ? "The setting " : "The settings ";
      for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += i + 1 == names.size() ? " and " : ", ";
        message += names[i];
      }
      message += " could not be stored in " + file + ": " + reason + ".";
    }
    return message;
  }

  registry::Key key_;
  registry::Status fileStatus_;
  std::vector<std::pair<std::string, std::string>> failures_;  // name, reason
};

}  // namespace

void LoadSettings() {
  OnTopFlag = true;
  AmberFlag = true;
  ShowMSFlag = true;
  MsixFlag = true;
  CalibrationText.clear();
  SavedLeft = 0;
  SavedTop = 0;

  registry::Key key;
  if (registry::CreateKey(SettingsKey, key).ok()) {
    CalibrationText = ReadText(key, "cal");
    AmberFlag = ReadFlag(key, "amber", true);
    OnTopFlag = ReadFlag(key, "OnTop", false);
    ShowMSFlag = ReadFlag(key, "ShowMS", true);
    MsixFlag = ReadFlag(key, "Msix", true);
    SavedLeft = ReadPosition(key, "left", 200);
    SavedTop = ReadPosition(key, "top", 200);
    registry::CloseKey(key);
  }

  if (CalibrationText.empty()) CalibrationText = "-12";
}

bool SaveDialogSettings() {
  WriteBatch batch;
  batch.Text("cal", CalibrationText);
  batch.Dword("amber", AmberFlag ? 1 : 0);
  batch.Dword("ontop", OnTopFlag ? 1 : 0);
  batch.Dword("Msix", MsixFlag ? 1 : 0);
  batch.Dword("ShowMS", ShowMSFlag ? 1 : 0);
  return batch.Finish();
}

bool SaveWindowPosition(int32_t left, int32_t top) {
  WriteBatch batch;
  batch.Dword("left", static_cast<uint32_t>(left));
  batch.Dword("top", static_cast<uint32_t>(top));
  return batch.Finish();
}

void SetSettingsFailureReporter(SettingsFailureReporter reporter) { Reporter() = std::move(reporter); }
