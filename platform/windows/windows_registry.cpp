/*
 * Keeps one open key under HKEY_CURRENT_USER and turns each registry result into a RegistryStatus
 * that carries the code and the system's text for it. OpenKey must succeed first: until it does,
 * QueryValue and SetValue answer ERROR_INVALID_HANDLE.
 */
#include "platform/windows/windows_registry.h"

namespace {

RegistryStatus Status(LSTATUS code) {
  if (code == ERROR_SUCCESS) return {};
  return RegistryStatus{static_cast<int>(code), SystemErrorText(static_cast<DWORD>(code)), false};
}

}  // namespace

std::string SystemErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // A code the system has no text for comes out as its number, for example error 1234.
  std::string result = n > 0 && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  // Trailing line breaks, full stops and spaces are dropped, so a text ending in a full stop and
  // CR LF keeps none of them.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.' ||
                             result.back() == ' '))
    result.pop_back();
  return result;
}

RegistryStatus WindowsRegistry::OpenKey(std::string_view subKey) {
  // A key that is already open is closed first, so opening again does not keep the old handle.
  CloseKey();
  std::string path(subKey);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  location_ = "HKEY_CURRENT_USER\\" + path;
  // Creates the key when it is missing and opens it otherwise, with full access.
  return Status(RegCreateKeyExA(HKEY_CURRENT_USER, std::string(subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key_, nullptr));
}

RegistryStatus WindowsRegistry::QueryValue(std::string_view name, RegistryType& type, std::vector<uint8_t>& data) {
  if (key_ == nullptr) return Status(ERROR_INVALID_HANDLE);
  const std::string valueName(name);
  DWORD valueType = 0;
  DWORD size = 0;
  // The first call has no buffer and only learns the size. The second call fills a buffer of that
  // size and sets size to the bytes written, and data is cut to that length.
  LSTATUS s = RegQueryValueExA(key_, valueName.c_str(), nullptr, &valueType, nullptr, &size);
  if (s != ERROR_SUCCESS) return Status(s);
  data.assign(size, 0);
  s = RegQueryValueExA(key_, valueName.c_str(), nullptr, &valueType, data.data(), &size);
  if (s != ERROR_SUCCESS) return Status(s);
  data.resize(size);
  type = static_cast<RegistryType>(valueType);
  return {};
}

RegistryStatus WindowsRegistry::SetValue(std::string_view name, RegistryType type, std::span<const uint8_t> data) {
  if (key_ == nullptr) return Status(ERROR_INVALID_HANDLE);
  return Status(RegSetValueExA(key_, std::string(name).c_str(), 0, static_cast<DWORD>(type), data.data(),
                               static_cast<DWORD>(data.size())));
}

RegistryStatus WindowsRegistry::CloseKey() {
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = nullptr;
  return {};
}
