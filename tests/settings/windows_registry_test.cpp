// The settings store against the real Windows registry (under Wine in the
// project's tests): HKEY_CURRENT_USER\Software\Orvane\Quorvel.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "meter/settings_store.h"
#include "platform/windows/windows_registry.h"

namespace {

// The key under HKEY_CURRENT_USER that both the store and these helpers use; SetUp and TearDown
// delete its whole tree, so every test starts with no key at all, which the first test needs in
// order to see Load create it.
constexpr char Key[] = "Software\\Orvane\\Quorvel";

class WindowsSettings : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, Key); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, Key); }

  // Writes one raw value of any type and size, creating the key if needed; an ASSERT here returns
  // only from this helper, so the test goes on after a failed write.
  static void Put(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void PutDword(const char* name, DWORD n) { Put(name, REG_DWORD, &n, sizeof n); }
  static void PutText(const char* name, const std::string& text, DWORD type = REG_SZ) {
    // The size counts the terminating NUL, so an empty text writes one byte.
    Put(name, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }
  // The value as stored: its type and bytes; type 0 when there is none.
  static std::pair<DWORD, std::vector<BYTE>> Get(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return {0, {}};
    DWORD type = 0;
    // Only values of up to 256 bytes can be read back; a longer one makes the query fail and is
    // reported as type 0.
    DWORD size = 256;
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) type = 0;
    // A failed query empties the bytes, so a missing value compares equal to {0, {}}.
    data.resize(type ? size : 0);
    RegCloseKey(key);
    return {type, data};
  }
  // The four little-endian bytes that REG_DWORD stores; for example Dword(1) is {1, 0, 0, 0}, and
  // Dword(0xffffffff) is four 0xFF bytes, which is how a left of -1 is stored.
  static std::vector<BYTE> Dword(DWORD n) { return {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)}; }

  // Declared before store_ because members are built in declaration order and the store is built
  // on this registry.
  WindowsRegistry registry_;
  SettingsStore store_{registry_};
};

TEST_F(WindowsSettings, FirstStartCreatesTheKeyAndTakesTheFallbacks) {
  const Settings s = store_.Load();
  EXPECT_EQ(s.calibrationText, "-12");
  EXPECT_FALSE(s.alwaysOnTop);
  EXPECT_TRUE(s.showStrip);
  EXPECT_TRUE(s.minus6dBLaw);
  EXPECT_TRUE(s.amber);
  EXPECT_EQ(s.savedLeft, 200);
  EXPECT_EQ(s.savedTop, 200);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Key, 0, KEY_READ, &key), ERROR_SUCCESS) << "the key is made";
  if (key) RegCloseKey(key);
}

TEST_F(WindowsSettings, ReadsEachValueWithItsOwnFallback) {
  PutDword("ONTOP", 1);          // names match in any letter case
  PutDword("amber", 7);          // any non-zero number is true
  PutDword("Msix", 0);
  PutDword("left", DWORD(-300));  // positions are signed
  PutText("top", "100");         // a string where a number belongs: the fallback
  PutText("cal", " -10.5 ", REG_EXPAND_SZ);
  const BYTE five[5] = {1, 0, 0, 0, 0};
  // Five bytes under REG_DWORD, one more than a DWORD holds.
  Put("ShowMS", REG_DWORD, five, 5);  // longer than 4 bytes: the fallback (true)
  const Settings s = store_.Load();
  EXPECT_TRUE(s.alwaysOnTop);
  EXPECT_TRUE(s.amber);
  EXPECT_FALSE(s.minus6dBLaw);
  EXPECT_TRUE(s.showStrip);
  EXPECT_EQ(s.savedLeft, -300);
  // A string under "top" is refused, so the top keeps its fallback of 200.
  EXPECT_EQ(s.savedTop, 200);
  EXPECT_EQ(s.calibrationText, " -10.5 ");

  // The second and third loads reuse the same key, now holding a number and then an empty string
  // under "cal".
  PutDword("cal", 10);  // not a string: "-12"
  EXPECT_EQ(store_.Load().calibrationText, "-12");
  PutText("cal", "");
  EXPECT_EQ(store_.Load().calibrationText, "-12");
}

TEST_F(WindowsSettings, TheDialogsFiveValuesAndThePositionAreStoredWithTheirTypes) {
  PutDword("OnTop", 0);  // an "OnTop" stored earlier is the value "ontop" writes
  PutDword("amber", 0);
  Settings s = store_.Load();
  s.calibrationText = "abc";
  s.alwaysOnTop = true;
  s.minus6dBLaw = false;
  s.showStrip = false;
  // The save is expected to return false; each value is then read back with its stored type and
  // bytes.
  EXPECT_FALSE(store_.SaveDialogSettings(s));
  EXPECT_EQ(Get("cal"), (std::pair<DWORD, std::vector<BYTE>>{REG_SZ, {'a', 'b', 'c', 0}}));
  // Registry value names ignore letter case, so this query finds the value written earlier as
  // "OnTop".
  EXPECT_EQ(Get("ontop"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, Dword(1)}));
  EXPECT_EQ(Get("amber"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, Dword(0)})) << "carried as loaded";
  EXPECT_EQ(Get("Msix"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, Dword(0)}));
  EXPECT_EQ(Get("ShowMS"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, Dword(0)}));

  // The extremes of int32 and -1 with 0 must come back from Load exactly, through their unsigned
  // DWORD storage.
  for (auto [left, top] : {std::pair{INT32_MIN, INT32_MAX}, std::pair{-1, 0}}) {
    EXPECT_FALSE(store_.SaveWindowPosition(left, top));
    const Settings loaded = store_.Load();
    EXPECT_EQ(loaded.savedLeft, left);
    EXPECT_EQ(loaded.savedTop, top);
  }
  EXPECT_EQ(Get("left"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, Dword(0xffffffff)}));
  EXPECT_EQ(registry_.Location(), "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel");
}

}  // namespace
