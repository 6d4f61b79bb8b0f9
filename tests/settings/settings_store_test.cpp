// The settings store against real files in a scratch XDG_CONFIG_HOME.
#include "meter/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/inotify.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/linux/settings_file/settings_file.h"
#include "scratch_folder.h"

namespace {

const std::string KeyStart = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n";
const std::string EmptyKey = KeyStart + "\n";

// The settings as loaded, with the fallbacks of a key that opens but holds nothing.
struct Values {
  // Each field holds the value a load yields when the key exists but lacks that value.
  std::string cal = "-12";
  bool ontop = false;
  bool showms = true;
  bool msix = true;
  bool amber = true;
  int32_t left = 200;
  int32_t top = 200;
  // The defaulted comparison checks every field, so any one wrong value fails a case.
  bool operator==(const Values&) const = default;
};

// Lets gtest print both sides of a failed comparison of Values.
std::ostream& operator<<(std::ostream& os, const Values& s) {
  return os << "cal \"" << s.cal << "\" ontop " << s.ontop << " showms " << s.showms << " msix " << s.msix
            << " amber " << s.amber << " at " << s.left << "," << s.top;
}

class SettingsStoreTest : public ScratchConfig {
 protected:
  // Loads the settings into `settings_`.
  Values Loaded() {
    // The load result stays in settings_, so later saves write what was loaded plus whatever the
    // test changes.
    settings_ = store_.Load();
    return {settings_.calibrationText, settings_.alwaysOnTop, settings_.showStrip, settings_.minus6dBLaw,
            settings_.amber,           settings_.savedLeft,   settings_.savedTop};
  }
  // Each write's failure message goes to reports_.
  bool SaveDialogSettings() { return Report(store_.SaveDialogSettings(settings_)); }
  bool SaveWindowPosition(int32_t left, int32_t top) { return Report(store_.SaveWindowPosition(left, top)); }
  // Returns true on success; each failure message is kept in order for tests to compare word for
  // word.
  bool Report(const std::optional<std::string>& failure) {
    if (failure) reports_.push_back(*failure);
    return !failure;
  }
  // A key file as the program writes it, holding `values`.
  void WriteKey(const std::string& values) { WriteFile(File(), KeyStart + values + "\n"); }

  SettingsFile file_;
  // Members start in declaration order, so file_ exists before store_ is built on it.
  SettingsStore store_{file_};
  Settings settings_;
  std::vector<std::string> reports_;
};

TEST_F(SettingsStoreTest, FirstStartCreatesTheEmptyKeyAndTakesTheDefaults) {
  EXPECT_EQ(Loaded(), Values{});
  // The first load writes the empty key, creating the folder with mode 0700 and the file with
  // 0600.
  EXPECT_EQ(ReadFile(File()), EmptyKey);
  EXPECT_EQ(Mode(Folder()), 0700u);
  EXPECT_EQ(Mode(File()), 0600u);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(SettingsStoreTest, FallsBackToHomeWhenTheConfigFolderIsNotGiven) {
  const char* home = getenv("HOME");
  // HOME may be unset, so the saved copy falls back to an empty string.
  const std::string savedHome = home ? home : "";
  setenv("HOME", Root().c_str(), 1);
  // Both an unset and an empty XDG_CONFIG_HOME must lead to HOME/.config.
  for (bool unset : {true, false}) {
    if (unset) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", "", 1);
    }
    Loaded();
    EXPECT_EQ(ReadFile(Root() / ".config/Orvane/Quorvel.reg"), EmptyKey) << "unset " << unset;
    // Removes the file made in this pass, so the next pass has to create it again.
    fs::remove_all(Root() / ".config");
  }
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SettingsStoreTest, KeyThatCannotBeOpenedKeepsTheStartValues) {
  // Differs from the Values fallbacks in ontop, left and top: a key that cannot be opened leaves
  // these start values rather than the fallbacks of an empty key.
  const Values start{.ontop = true, .left = 0, .top = 0};
  // Without this, a test running as root would read the unreadable file and write past the blocked
  // folder.
  AsPlainUser user;

  fs::create_directories(File());  // a folder in the file's place
  EXPECT_EQ(Loaded(), start) << "folder in place of the file";
  EXPECT_TRUE(fs::is_directory(File()));
  fs::remove(File());

  WriteKey("\"ontop\"=dword:00000000\n\"left\"=dword:00000005\n");
  // Its stored ontop 0 and left 5 must not show, since the file cannot be read.
  fs::permissions(File(), fs::perms::none);
  EXPECT_EQ(Loaded(), start) << "unreadable file";
  fs::remove(File());

  fs::remove_all(Folder());
  // A plain file at the folder's path, so the folder cannot be created.
  WriteFile(Folder(), "a file where the folder should be");
  EXPECT_EQ(Loaded(), start) << "folder cannot be created";

  EXPECT_TRUE(reports_.empty());
}

// Each case writes a key holding only these lines and expects every other field at its fallback. A
// dword counts as true when it is nonzero (7 gives true), and fffffed4 is 2^32 - 300, so -300. A
// cal that is a dword, empty text, or binary falls back to "-12". Text is kept as stored, spaces
// included, and hex(2) text is taken as is, "%X%" unexpanded.
TEST_F(SettingsStoreTest, ReadsEachValueWithItsOwnFallback) {
  const struct {
    const char* values;
    Values want;
  } cases[] = {
      {"\"ontop\"=dword:00000001\n", {.ontop = true}},
      {"\"ONTOP\"=dword:00000001\n\"msix\"=dword:00000000\n\"SHOWms\"=dword:00000000\n",
       {.ontop = true, .showms = false, .msix = false}},
      {"\"amber\"=dword:00000007\n", {.amber = true}},
      {"\"amber\"=dword:00000000\n", {.amber = false}},
      {"\"left\"=dword:fffffed4\n", {.left = -300}},
      {"\"left\"=dword:80000000\n\"top\"=dword:7fffffff\n", {.left = INT32_MIN, .top = INT32_MAX}},
      {"\"cal\"=dword:0000000a\n", {.cal = "-12"}},
      {"\"cal\"=\"\"\n", {.cal = "-12"}},
      {"\"cal\"=hex(1):\n", {.cal = "-12"}},
      {"\"cal\"=\" -10.5 \"\n", {.cal = " -10.5 "}},
      {"\"cal\"=\"abc\"\n", {.cal = "abc"}},
      {"\"cal\"=hex(2):25,58,25,00\n", {.cal = "%X%"}},
      {"\"cal\"=hex(1):2d,31,00,39,00\n", {.cal = "-1"}},
      {"\"cal\"=hex:2d,36,00\n", {.cal = "-12"}},
      {"\"left\"=\"100\"\n\"top\"=dword:00000010\n", {.top = 16}},
      {"\"top\"=hex(4):01,00,00,00,00\n", {.top = 200}},
      {"\"top\"=hex(4):01,01\n", {.top = 257}},
      {"\"Msix\"=hex:00,00,00,00\n", {.msix = true}},
      {"\"left\"=dword:zz\n", {.left = 200}},
      {"\"ontop\"=dword:00000001\n\"ontop\"=dword:00000000\n", {.ontop = false}},
      {"\"decay\"=\"fast\"\n", {}},
  };
  // hex(1) text ends at its first NUL, so 2d,31,00,39,00 reads as "-1". A hex(4) with five bytes
  // falls back, while two bytes 01,01 read as 0x0101 = 257. A left stored as text is skipped while
  // top still loads. Binary Msix, a malformed dword and the unknown "decay" are ignored, and when
  // a name appears twice the later line wins.
  for (const auto& c : cases) {
    WriteKey(c.values);
    EXPECT_EQ(Loaded(), c.want) << c.values;
  }
}

TEST_F(SettingsStoreTest, ReadsOnlyItsOwnKeyOfAWindowsExport) {
  WriteFile(File(),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Other]\r\n"
            "\"ontop\"=dword:00000001\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\r\n"
            "\"top\"=dword:00000020\r\n\r\n");
  // Only the Quorvel section counts: the ontop of Other is ignored, and 0x20 gives top 32.
  EXPECT_EQ(Loaded(), (Values{.top = 32}));
}

// The key as Wine's regedit exports it: tests/settings/wine-regedit-export.reg
// holds the bytes it wrote (UTF-16LE with a byte-order mark, CR LF), made in
// a fresh Wine prefix with `wine reg add HKCU\Software\Orvane\Quorvel /v NAME
// /t TYPE /d DATA` for each value below (and two in the sub key Old), under
// LANG=C.UTF-8 so that non-ASCII text reaches Wine as typed, then
// `wine regedit /E wine-regedit-export.reg HKEY_CURRENT_USER\Software\Orvane\Quorvel`.
std::string RegeditExport() {
  const char* source = std::getenv("QUORVEL_SOURCE_DIR");
  // Without QUORVEL_SOURCE_DIR the path is taken from the current folder.
  std::ifstream in(fs::path(source ? source : ".") / "tests/settings/wine-regedit-export.reg", std::ios::binary);
  EXPECT_TRUE(in) << "QUORVEL_SOURCE_DIR names the source folder";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `text` converted by iconv.
std::string Convert(const std::string& text, const char* from, const char* to) {
  // iconv_open takes the target encoding first.
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, iconv_t(-1));
  std::string in = text;
  // Four bytes out per byte in covers both directions used here: one UTF-8 byte becomes at most
  // two UTF-16LE bytes, and a UTF-16LE pair of bytes at most three UTF-8 bytes.
  std::string out(4 * text.size(), '\0');
  // iconv takes non-const pointers, so it works on a copy of the input.
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), size_t(-1)) << text;
  iconv_close(cd);
  // Cuts the buffer to the bytes iconv actually wrote.
  out.resize(out.size() - dstLeft);
  return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Replaces only the first match; a missing `from` fails the test and leaves the text unchanged.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The export as it came from Windows, and the same text in UTF-8; `encode`
// turns UTF-8 text into the variant's encoding.
struct ExportVariant {
  const char* what;
  std::string bytes;
  std::string (*encode)(const std::string&);
};

std::vector<ExportVariant> ExportVariants() {
  // The byte-order mark U+FEFF becomes the three UTF-8 bytes EF BB BF. The third variant drops
  // them with substr(3) and also strips every CR.
  const std::string utf8 = Convert(RegeditExport(), "UTF-16LE", "UTF-8");  // with its byte-order mark
  auto same = [](const std::string& s) { return s; };
  return {
      {"UTF-16LE with a byte-order mark, CR LF", RegeditExport(),
       [](const std::string& s) { return Convert(s, "UTF-8", "UTF-16LE"); }},
      {"UTF-8 with a byte-order mark, CR LF", utf8, same},
      {"UTF-8, LF", WithoutCr(utf8.substr(3)), same},
  };
}

using ValueTable = std::vector<std::pair<std::string, registry::RegValue>>;

std::vector<uint8_t> WithNul(std::string_view s) {
  std::vector<uint8_t> bytes(s.begin(), s.end());
  bytes.push_back(0);
  return bytes;
}

// What a registry holds after importing the export, as the meter reads it
// (text as UTF-8).
const ValueTable Exported = {
    {"amber", {RegistryType::Dword, {0, 0, 0, 0}}},
    {"cal", {RegistryType::String, WithNul("-12 dB \xC3\xA9")}},
    {"folder", {RegistryType::ExpandString, WithNul("%USERPROFILE%\\M\xC3\xBAsica")}},
    {"Gr\xC3\xB6\xC3\x9F" "e", {RegistryType::String, WithNul("say \"hi\" \\ bye")}},
    {"label", {RegistryType::String, WithNul("\xF0\x9F\x8E\x9A A/B")}},
    {"left", {RegistryType::Dword, {0xd4, 0xfe, 0xff, 0xff}}},
    {"Msix", {RegistryType::Dword, {0, 0, 0, 0}}},
    {"ontop", {RegistryType::Dword, {1, 0, 0, 0}}},
    {"recent",
     {RegistryType::MultiString,
      WithNul(std::string_view("first\0zweite Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x8E\x9A\0", 26))}},
    {"ShowMS", {RegistryType::Dword, {0, 0, 0, 0}}},
    {"top", {RegistryType::Dword, {0x96, 0, 0, 0}}},
    {"window", {RegistryType::Binary, {0x01, 0x02, 0xa0, 0xb0, 0xff, 0xfe}}},
};
// The values of the sub key Old, which each test expects to come through unchanged.
const ValueTable ExportedOld = {
    {"cal", {RegistryType::String, WithNul("-18")}},
    {"ontop", {RegistryType::Dword, {0, 0, 0, 0}}},
};

// Every value of the key `keyName` in `file`: the names and what each holds.
ValueTable ValuesOfKey(const fs::path& file, const std::string& keyName) {
  SettingsFile key;
  EXPECT_TRUE(key.OpenKeyFile(file, keyName).ok());
  ValueTable values;
  // ValueTable compares in order, so the names must come back in the order the tables list them.
  for (const std::string& name : key.ValueNames()) {
    registry::RegValue v;
    EXPECT_TRUE(key.QueryValue(name, v.type, v.data).ok()) << name;
    values.emplace_back(name, v);
  }
  return values;
}

const std::string OurKey = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";
const std::string OldKey = OurKey + "\\Old";

TEST_F(SettingsStoreTest, LoadsEveryValueOfARegeditExport) {
  for (const ExportVariant& variant : ExportVariants()) {
    WriteFile(File(), variant.bytes);
    // From the export: 0xfffffed4 gives left -300, 0x96 gives top 150, and zero dwords turn amber,
    // Msix and ShowMS off.
    EXPECT_EQ(Loaded(), (Values{.cal = "-12 dB \xC3\xA9", .ontop = true, .showms = false, .msix = false,
                                .amber = false, .left = -300, .top = 150}))
        << variant.what;
    EXPECT_EQ(ValuesOfKey(File(), OurKey), Exported) << variant.what;
    EXPECT_EQ(ValuesOfKey(File(), OldKey), ExportedOld) << variant.what;
  }
}

TEST_F(SettingsStoreTest, WritingIntoARegeditExportKeepsItsEncodingAndEveryOtherValue) {
  for (const ExportVariant& variant : ExportVariants()) {
    WriteFile(File(), variant.bytes);
    Loaded();
    // -40 is stored as ffffffd8 and 30 as 0x1e.
    ASSERT_TRUE(SaveWindowPosition(-40, 30)) << variant.what;
    // The expected file is the original bytes with just these two lines swapped, encoded like the
    // variant, so a UTF-16LE file stays UTF-16LE and CR LF stays CR LF.
    std::string want = Replaced(variant.bytes, variant.encode("\"left\"=dword:fffffed4"),
                                variant.encode("\"left\"=dword:ffffffd8"));
    want = Replaced(want, variant.encode("\"top\"=dword:00000096"), variant.encode("\"top\"=dword:0000001e"));
    EXPECT_EQ(ReadFile(File()), want) << variant.what;
    // The export is written into, not set aside.
    EXPECT_FALSE(fs::exists(File().string() + ".bad"));

    ValueTable values = Exported;
    for (auto& [name, value] : values) {
      // The same numbers as raw dword data, low byte first.
      if (name == "left") value.data = {0xd8, 0xff, 0xff, 0xff};
      if (name == "top") value.data = {0x1e, 0, 0, 0};
    }
    EXPECT_EQ(ValuesOfKey(File(), OurKey), values) << variant.what;
    EXPECT_EQ(ValuesOfKey(File(), OldKey), ExportedOld) << variant.what;

    // A calibration beyond Latin-1 (U+2212 MINUS SIGN) goes in as Unicode text.
    settings_.calibrationText = "\xE2\x88\x92" "9 dB";
    // All five dialog values are written, but the four besides cal carry what was loaded, so only
    // the cal line may change. The stored spellings "Msix" and "ShowMS" are kept.
    ASSERT_TRUE(SaveDialogSettings()) << variant.what;
    EXPECT_EQ(ReadFile(File()), Replaced(want, variant.encode("\"cal\"=\"-12 dB \xC3\xA9\""),
                                         variant.encode("\"cal\"=\"\xE2\x88\x92" "9 dB\"")))
        << variant.what;
    EXPECT_EQ(Loaded().cal, "\xE2\x88\x92" "9 dB") << variant.what;
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(SettingsStoreTest, DialogOkStoresFiveValuesInOrder) {
  // Creates the empty key, so the save starts from a key holding nothing.
  Loaded();
  settings_.calibrationText = "abc";
  settings_.alwaysOnTop = true;
  settings_.minus6dBLaw = false;
  EXPECT_TRUE(SaveDialogSettings());
  // Into an empty key the five names go in this order and spelling: cal, amber, ontop, Msix,
  // ShowMS. amber and ShowMS are still at their loaded value, true.
  EXPECT_EQ(ReadFile(File()),
            "REGEDIT4\n\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n"
            "\"cal\"=\"abc\"\n"
            "\"amber\"=dword:00000001\n"
            "\"ontop\"=dword:00000001\n"
            "\"Msix\"=dword:00000000\n"
            "\"ShowMS\"=dword:00000001\n\n");
  EXPECT_EQ(Loaded(), (Values{.cal = "abc", .ontop = true, .msix = false}));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(SettingsStoreTest, AmberIsWrittenBackAsItWasLoaded) {
  // A stored 7 loads as true and goes back as 1; a stored 0 goes back as 0.
  for (auto [stored, written] : {std::pair{"00000007", "00000001"}, std::pair{"00000000", "00000000"}}) {
    WriteKey(std::string("\"amber\"=dword:") + stored + "\n");
    Loaded();
    ASSERT_TRUE(SaveDialogSettings());
    EXPECT_NE(ReadFile(File()).find(std::string("\"amber\"=dword:") + written + "\n"), std::string::npos) << stored;
  }
}

TEST_F(SettingsStoreTest, PositionsRoundTripWithTheirSign) {
  WriteKey("\"left\"=dword:fffffed4\n");
  Loaded();
  ASSERT_EQ(settings_.savedLeft, -300);
  ASSERT_TRUE(SaveWindowPosition(settings_.savedLeft, settings_.savedTop));
  // top was never stored, so its fallback 200 is written as 000000c8.
  EXPECT_EQ(ReadFile(File()), KeyStart + "\"left\"=dword:fffffed4\n\"top\"=dword:000000c8\n\n");

  // The extremes and -1 (ffffffff) must load back with the same sign.
  for (auto [left, top] : {std::pair{INT32_MIN, INT32_MAX}, std::pair{-1, 0}}) {
    ASSERT_TRUE(SaveWindowPosition(left, top));
    EXPECT_EQ(Loaded(), (Values{.left = left, .top = top}));
  }
}

TEST_F(SettingsStoreTest, WritesKeepEveryValueAndLineTheyDoNotSet) {
  WriteFile(File(),
            "REGEDIT4\r\n"
            "\r\n"
            "; written by hand\r\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\r\n"
            "\"OnTop\"=dword:00000001\r\n"
            "\"decay\"=\"slow\"\r\n"
            "@=\"default \\\"value\\\"\"\r\n"
            "\"blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
            "  17,18,19\r\n"
            "\"cal\"=hex(7):41,00,00\r\n"
            "a line nobody understands\r\n"
            "\"ONTOP\"=dword:00000000\r\n"
            "; the end of our values\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Other]\r\n"
            "\"cal\"=\"keep me\"\r\n");
  // The later "ONTOP"=0 wins over "OnTop"=1. The hex(7) cal is not text of a kind the loader
  // takes, so cal falls back.
  EXPECT_EQ(Loaded(), (Values{.ontop = false}));
  settings_.calibrationText = "-18";
  settings_.alwaysOnTop = true;
  ASSERT_TRUE(SaveDialogSettings());
  ASSERT_TRUE(SaveWindowPosition(-5, 7));
  // This REGEDIT4 file comes back with LF line ends. Comments, the default value, the continued
  // hex line, the unknown line and the other key stay as they were. The first "OnTop" keeps its
  // line, now meaning true, and the duplicate "ONTOP" line goes. The hex(7) cal becomes text, and
  // the new values stand where the duplicate was, before the closing comment. -5 is stored as
  // fffffffb.
  EXPECT_EQ(ReadFile(File()),
            "REGEDIT4\n"
            "\n"
            "; written by hand\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n"
            "\"OnTop\"=dword:00000001\n"
            "\"decay\"=\"slow\"\n"
            "@=\"default \\\"value\\\"\"\n"
            "\"blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
            "  17,18,19\n"
            "\"cal\"=\"-18\"\n"
            "a line nobody understands\n"
            "\"amber\"=dword:00000001\n"
            "\"Msix\"=dword:00000001\n"
            "\"ShowMS\"=dword:00000001\n"
            "\"left\"=dword:fffffffb\n"
            "\"top\"=dword:00000007\n"
            "; the end of our values\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Other]\n"
            "\"cal\"=\"keep me\"\n");
  EXPECT_EQ(Loaded(), (Values{.cal = "-18", .ontop = true, .left = -5, .top = 7}));
}

// Counts, through the kernel's inotify, the files made in a folder and the
// files renamed onto the key file's name there: each is one write.
class FolderWatch {
 public:
  // Non-blocking, so Take's read loop ends once the queue is empty instead of waiting.
  explicit FolderWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // IN_CREATE counts each new file in the folder; IN_MOVED_TO catches a rename onto a name
    // there.
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  }
  ~FolderWatch() { close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  struct Writes {
    int filesMade = 0;
    int replacements = 0;  // of the key file
    bool operator==(const Writes&) const = default;
  };
  // What happened since the last call. The kernel queues each event before
  // the call that caused it returns, so nothing needs waiting for.
  Writes Take() {
    Writes writes;
    // Aligned so each event header can be read where it starts in the buffer.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->mask & IN_CREATE) ++writes.filesMade;
        // Renames onto other names are not counted as replacements.
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && std::string(event->name) == "Quorvel.reg")
          ++writes.replacements;
        // Each event is its header followed by len bytes of name, padding included.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return writes;
  }

 private:
  int fd_;
};

std::ostream& operator<<(std::ostream& os, const FolderWatch::Writes& w) {
  return os << w.filesMade << " files made, " << w.replacements << " replacements";
}

TEST_F(SettingsStoreTest, EachBatchWritesTheFileOnce) {
  WriteKey("\"cal\"=\"-9\"\n\"decay\"=\"slow\"\n");
  FolderWatch watch(Folder());
  // One write is one new file made plus one rename onto the key file.
  const FolderWatch::Writes none, once{.filesMade = 1, .replacements = 1};
  Loaded();
  // The file already exists, so a load must neither create nor replace anything.
  EXPECT_EQ(watch.Take(), none) << "a load";
  settings_.calibrationText = "-20";
  ASSERT_TRUE(SaveDialogSettings());
  EXPECT_EQ(watch.Take(), once) << "a dialog OK";
  ASSERT_TRUE(SaveWindowPosition(40, 50));
  EXPECT_EQ(watch.Take(), once) << "a close";
  EXPECT_EQ(Loaded(), (Values{.cal = "-20", .left = 40, .top = 50}));
  // A value the store never sets survives both writes.
  EXPECT_NE(ReadFile(File()).find("\"decay\"=\"slow\"\n"), std::string::npos);
}

TEST_F(SettingsStoreTest, AValueTheFileCannotHoldIsNamedApartFromAFailedWrite) {
  // A version 5.00 export holds Unicode text: a calibration in Latin-1
  // cannot go in, the other values can.
  const std::string start =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n";
  WriteFile(File(), start + "\"cal\"=\"-9\"\n\n");
  Loaded();
  settings_.calibrationText = "\xE9";
  // The save reports a failure, yet the four other values are still written and cal keeps its old
  // text.
  EXPECT_FALSE(SaveDialogSettings());
  const std::string stored = start +
                             "\"cal\"=\"-9\"\n"
                             "\"amber\"=dword:00000001\n"
                             "\"ontop\"=dword:00000000\n"
                             "\"Msix\"=dword:00000001\n"
                             "\"ShowMS\"=dword:00000001\n\n";
  EXPECT_EQ(ReadFile(File()), stored);

  {
    AsPlainUser user;
    // The folder can be read but not written, so no file can be made in it.
    fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SaveDialogSettings());
    fs::permissions(Folder(), fs::perms::owner_all);
  }
  EXPECT_EQ(ReadFile(File()), stored);
  const std::string file = File().string();
  const std::string refused = "The setting \"cal\" could not be stored in " + file +
                              ": its name or text cannot be written in this registry export.";
  // The first report names only the refused value. The second joins that refusal and the failed
  // write with a newline, listing just the four values left unstored, without cal.
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0], refused);
  EXPECT_EQ(reports_[1], refused + "\nThe settings \"amber\", \"ontop\", \"Msix\" and \"ShowMS\" could not be "
                                   "stored in " + file + ": Permission denied.");
}

TEST_F(SettingsStoreTest, FileInAnotherFormatIsSetAsideAtTheFirstWrite) {
  const std::string utf16Export("\xff\xfeW\0i\0n\0d\0o\0w\0s\0 \0R\0e\0g\0", 24);
  // In turn: a UTF-16LE text cut off after its first words, an ini-style file, and a header
  // lacking the 4.
  for (const std::string& foreign : {utf16Export, std::string("[settings]\nontop=1\n"), std::string("REGEDIT\n")}) {
    WriteFile(File(), foreign);
    // An older set-aside file must give way to the new one.
    WriteFile(File().string() + ".bad", "an older one");
    EXPECT_EQ(Loaded(), Values{});
    // Loading yields the fallbacks of an empty key but leaves the foreign file alone.
    EXPECT_EQ(ReadFile(File()), foreign) << "loading leaves it alone";
    // The first write moves the foreign file to the ".bad" name and writes a fresh key in its
    // place.
    ASSERT_TRUE(SaveWindowPosition(10, 20));
    EXPECT_EQ(ReadFile(File().string() + ".bad"), foreign);
    EXPECT_EQ(Loaded(), (Values{.left = 10, .top = 20}));
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(SettingsStoreTest, FailedWritesAreReportedAndLoseNothing) {
  WriteKey("\"cal\"=\"-9\"\n\"left\"=dword:00000001\n");
  const std::string before = ReadFile(File());
  Loaded();
  settings_.calibrationText = "-20";
  {
    AsPlainUser user;
    fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SaveDialogSettings());
    EXPECT_FALSE(SaveWindowPosition(3, 4));
    fs::permissions(Folder(), fs::perms::owner_all);
  }
  ASSERT_EQ(reports_.size(), 2u);
  const std::string file = File().string();
  // Each failed save gives one report naming every value it held, joined with commas and a final
  // "and".
  EXPECT_EQ(reports_[0], "The settings \"cal\", \"amber\", \"ontop\", \"Msix\" and \"ShowMS\" could not be stored in " +
                             file + ": Permission denied.");
  EXPECT_EQ(reports_[1], "The settings \"left\" and \"top\" could not be stored in " + file + ": Permission denied.");
  EXPECT_EQ(ReadFile(File()), before);
  // Only the key file remains: the failed saves leave no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1) << "no temporary left";
  EXPECT_EQ(settings_.calibrationText, "-20") << "memory keeps the new values";

  reports_.clear();
  {
    // Another meter stopped in the middle of a write.
    const int held = open(Folder().c_str(), O_RDONLY | O_DIRECTORY);
    // flock locks belong to the open file, so the store's own lock on the folder conflicts with
    // this one even in the same process. The save must fail with a report rather than wait, or the
    // test would hang.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_FALSE(SaveWindowPosition(3, 4));
    // Closing the descriptor releases the lock.
    close(held);
  }
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], "The settings \"left\" and \"top\" could not be stored in " + file +
                             ": another program keeps the settings folder locked.");
  EXPECT_EQ(ReadFile(File()), before);

  reports_.clear();
  fs::remove(File());
  // A folder in the key file's place; the report carries the system's text for EISDIR.
  fs::create_directories(File());
  EXPECT_FALSE(SaveWindowPosition(3, 4));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], "The settings \"left\" and \"top\" could not be stored in " + file + ": Is a directory.");
}

}  // namespace
