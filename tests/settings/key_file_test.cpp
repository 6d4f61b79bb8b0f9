// The settings file on disk as users arrange it: a link into a dotfiles
// folder, a file made read-only, the leftovers of a meter killed in the
// middle of a write, a file far too big to be a settings file.
#include "platform/linux/settings_file/key_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meter/settings_store.h"
#include "platform/linux/settings_file/settings_file.h"
#include "scratch_folder.h"

namespace {

// The key every export in these tests is read and written under.
const std::string KeyName = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";
// The REGEDIT4 header, a blank line and the key line: the start of every expected file text.
const std::string KeyStart = "REGEDIT4\n\n[" + KeyName + "]\n";

using Position = std::pair<int32_t, int32_t>;

// Each test loads and stores through store_, which works on file_, as one meter would over its
// life.
class KeyFile : public ScratchConfig {
 protected:
  // Only the saved left and top. Cases where nothing could be read expect 200 for each.
  Position LoadedPosition() {
    const Settings s = store_.Load();
    return {s.savedLeft, s.savedTop};
  }
  // Stores the window's position as a close does: the failure message, or nothing.
  std::optional<std::string> StorePosition(int32_t left, int32_t top) { return store_.SaveWindowPosition(left, top); }

  // The names in `folder`, sorted.
  static std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The exact message a failed store must give. `where` is the path, followed by " (a link to …)"
  // when the link could be followed, and `reason` is the system's error text or "the file is
  // read-only".
  static std::string StoreFailure(const std::string& where, const std::string& reason) {
    return "The settings \"left\" and \"top\" could not be stored in " + where + ": " + reason + ".";
  }

  SettingsFile file_;
  // Must stay below file_: members are built in declaration order, and store_ is bound to file_.
  SettingsStore store_{file_};
};

struct Link {
  fs::path path;
  // Compared with read_symlink after the store, to show the link itself was not rewritten.
  fs::path target;  // as the link holds it
};

TEST_F(KeyFile, StoresThroughALinkIntoItsTargetAndKeepsTheLink) {
  const fs::path dotfiles = Root() / "dotfiles";
  const fs::path target = dotfiles / "quorvel.reg";
  const fs::path middle = Root() / "links" / "middle.reg";
  const struct {
    const char* what;
    std::vector<Link> links;
    bool targetExists;
  } cases[] = {
      {"a link to an absolute path", {{File(), target}}, true},
      {"a relative link", {{File(), "../../dotfiles/quorvel.reg"}}, true},
      {"a chain of links", {{File(), middle}, {middle, "../dotfiles/quorvel.reg"}}, true},
      {"a dangling link", {{File(), target}}, false},
  };
  for (const auto& c : cases) {
    // Every case starts from empty folders, so no link or file from the case before is left
    // behind.
    for (const fs::path& folder : {Folder(), dotfiles, middle.parent_path()}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    for (const Link& link : c.links) fs::create_symlink(link.target, link.path);
    if (c.targetExists) {
      // The target holds left = 5 and an unrelated value, "decay". So 329 expects {5, 200}, with
      // top falling back.
      WriteFile(target, KeyStart + "\"left\"=dword:00000005\n\"decay\"=\"slow\"\n\n");
      fs::permissions(target, fs::perms(0640));
    }

    EXPECT_EQ(LoadedPosition(), (c.targetExists ? Position{5, 200} : Position{200, 200})) << c.what;
    ASSERT_EQ(StorePosition(40, 50), std::nullopt) << c.what;

    for (const Link& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(link.path)) << c.what << ": " << link.path;
      if (fs::is_symlink(link.path)) {
        EXPECT_EQ(fs::read_symlink(link.path), link.target) << c.what;
      }
    }
    // left is rewritten in its own line (0x28 = 40), decay is kept, and top (0x32 = 50) is added
    // after it.
    EXPECT_EQ(ReadFile(target), KeyStart + (c.targetExists ? "\"left\"=dword:00000028\n\"decay\"=\"slow\"\n"
                                                           : "\"left\"=dword:00000028\n") +
                                    "\"top\"=dword:00000032\n\n")
        << c.what;
    // A target that existed keeps its mode; one created by the store gets 0600.
    EXPECT_EQ(Mode(target), c.targetExists ? 0640u : 0600u) << c.what;
    // No temporary or leftover file stays beside the target or beside the link.
    EXPECT_EQ(Entries(dotfiles), std::vector<std::string>{"quorvel.reg"}) << c.what;
    EXPECT_EQ(Entries(Folder()), std::vector<std::string>{"Quorvel.reg"}) << c.what;
    EXPECT_EQ(LoadedPosition(), (Position{40, 50})) << c.what;
  }
}

// Two meters, one writing through the link and one writing the file it leads
// to (as a meter with another configuration folder would): the lock they
// share is that of the folder really written.
TEST_F(KeyFile, WritersThroughALinkAndToItsTargetLoseNothing) {
  // Two forked children each add 100 values of their own (a0…a99, b0…b99), one open, set and close
  // at a time. Only if neither writer replaced the file from a stale read do all 200 names
  // survive.
  constexpr int BatchesEach = 100;
  const fs::path target = Root() / "dotfiles" / "quorvel.reg";
  fs::create_directories(target.parent_path());
  fs::create_directories(Folder());
  fs::create_symlink(target, File());
  std::vector<pid_t> children;
  // Writer 'a' goes through the link and writer 'b' straight to the target, so each opens a
  // different path.
  for (const auto& [writer, path] : {std::pair{'a', File()}, std::pair{'b', target}}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; ok && i < BatchesEach; ++i) {
        SettingsFile key;
        // i as a little-endian DWORD.
        const uint8_t data[4] = {uint8_t(i), 0, 0, 0};
        ok = key.OpenKeyFile(path, KeyName).ok() &&
             key.SetValue(writer + std::to_string(i), RegistryType::Dword, data).ok() && key.CloseKey().ok();
      }
      // _exit leaves without running the atexit handlers or flushing the stdio buffers the child
      // copied from the test process.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(fs::is_symlink(File()));
  SettingsFile key;
  ASSERT_TRUE(key.OpenKeyFile(target, KeyName).ok());
  EXPECT_EQ(key.ValueNames().size(), 2u * BatchesEach);
}

TEST_F(KeyFile, AWriteThroughALinkThatFailsNamesTheFileItLeadsToAndLosesNothing) {
  const fs::path dotfiles = Root() / "dotfiles";
  const fs::path target = dotfiles / "quorvel.reg";
  const std::string stored = KeyStart + "\"left\"=dword:00000005\n\n";
  const struct {
    const char* what;
    fs::path linkTarget;
    const char* reason;
    bool named;  // the message names where the link leads
  } cases[] = {
      {"a link to a file in a read-only folder", target, "Permission denied", true},
      {"a dangling link into a folder that does not exist", Root() / "gone" / "quorvel.reg",
       "No such file or directory", true},
      {"a loop of links", Root() / "loop.reg", "Too many levels of symbolic links", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    // loop.reg leads back to File(). In the loop case File() leads to loop.reg, so resolving the
    // link fails with ELOOP.
    fs::remove(Root() / "loop.reg");
    fs::create_symlink(File(), Root() / "loop.reg");
    fs::remove_all(dotfiles);
    WriteFile(target, stored);
    fs::create_symlink(c.linkTarget, File());
    // With the folder read-only, a new file cannot be made in it, though the target can still be
    // read.
    fs::permissions(dotfiles, fs::perms(0500));
    {
      // Run as a plain user, since root would pass the folder's permissions.
      AsPlainUser user;
      // Load first, as a meter does before it stores.
      LoadedPosition();
      EXPECT_EQ(StorePosition(40, 50),
                StoreFailure(c.named ? File().string() + " (a link to " + c.linkTarget.string() + ")" : File().string(),
                             c.reason))
          << c.what;
    }
    // Write permission is given back so the next case's remove_all can empty the folder.
    fs::permissions(dotfiles, fs::perms(0700));
    EXPECT_TRUE(fs::is_symlink(File())) << c.what;
    EXPECT_EQ(Entries(Folder()), std::vector<std::string>{"Quorvel.reg"}) << c.what;
    EXPECT_EQ(ReadFile(target), stored) << c.what;
    EXPECT_EQ(Entries(dotfiles), std::vector<std::string>{"quorvel.reg"}) << c.what;
    // The failed store must not create the folder that the dangling link points into.
    EXPECT_FALSE(fs::exists(Root() / "gone")) << c.what;
  }
}

// As an editor does, the meter leaves a file that its owner made read-only
// alone, whoever runs it (root included, whom the system would let write).
TEST_F(KeyFile, AReadOnlyFileIsLeftAsItIs) {
  const fs::path dotfiles = Root() / "dotfiles";
  const struct {
    const char* what;
    std::string text;
    unsigned mode;
    bool throughLink;
  } cases[] = {
      {"read-only for all", KeyStart + "\"left\"=dword:00000005\n\n", 0444, false},
      {"read-only for its owner alone", KeyStart + "\"left\"=dword:00000005\n\n", 0400, false},
      {"read-only, reached through a link", KeyStart + "\"left\"=dword:00000005\n\n", 0444, true},
      {"read-only and not a registry export", "[settings]\nleft=5\n", 0444, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(Folder());
    fs::remove_all(dotfiles);
    const fs::path written = c.throughLink ? dotfiles / "quorvel.reg" : File();
    WriteFile(written, c.text);
    fs::create_directories(Folder());
    if (c.throughLink) fs::create_symlink(written, File());
    // Set after the link is made; `written` is the real file either way.
    fs::permissions(written, fs::perms(c.mode));
    LoadedPosition();
    const std::string where = c.throughLink ? File().string() + " (a link to " + written.string() + ")" : File().string();
    EXPECT_EQ(StorePosition(40, 50), StoreFailure(where, "the file is read-only")) << c.what;
    EXPECT_EQ(ReadFile(written), c.text) << c.what;
    EXPECT_EQ(Mode(written), c.mode) << c.what;
    // Only the file itself is in its folder: nothing was written beside it.
    EXPECT_EQ(Entries(written.parent_path()), std::vector<std::string>{written.filename().string()}) << c.what;
  }
}

TEST_F(KeyFile, TheFileKeepsItsMode) {
  // Modes with group write, and with others allowed to read where the group may not, must come
  // back exactly as they were.
  for (unsigned mode : {0640u, 0664u, 0604u}) {
    WriteFile(File(), KeyStart + "\n");
    fs::permissions(File(), fs::perms(mode));
    // std::oct so a failure shows the mode in octal.
    ASSERT_EQ(StorePosition(40, 50), std::nullopt) << std::oct << mode;
    EXPECT_EQ(Mode(File()), mode);
  }
}

// A meter killed while it writes its new file: SIGKILL from the handler of
// the signal that the file size limit raises in the middle of the write.
bool KillAWriterInTheMiddleOfItsWrite() {
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGXFSZ is raised when a write passes RLIMIT_FSIZE. The handler turns it into SIGKILL, so
    // the writer dies with no chance to clean up.
    signal(SIGXFSZ, +[](int) { raise(SIGKILL); });
    // 16 bytes is shorter than KeyStart alone, so the new file's write is cut short.
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    SettingsFile file;
    SettingsStore(file).SaveWindowPosition(1, 2);
    _exit(0);
  }
  int status = 0;
  // True only when the child was ended by SIGKILL, that is, when the handler ran in the middle of
  // the write.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST_F(KeyFile, AStoreRemovesTheLeftoversOfKilledWritesButNotALiveWritersFile) {
  WriteFile(File(), KeyStart + "\"left\"=dword:00000005\n\n");
  // Files whose names start like the settings file are the user's, and must survive the cleanup.
  WriteFile(Folder() / "Quorvel.reg.backup", "the user's own copy");
  WriteFile(Folder() / "Quorvel.reg.bad", "an older file set aside");
  const std::vector<std::string> ours{"Quorvel.reg", "Quorvel.reg.backup", "Quorvel.reg.bad"};
  ASSERT_TRUE(KillAWriterInTheMiddleOfItsWrite());
  std::vector<std::string> leftovers;
  for (const std::string& name : Entries(Folder()))
    if (std::find(ours.begin(), ours.end(), name) == ours.end()) leftovers.push_back(name);
  // The killed writer left exactly one file beside the user's own.
  ASSERT_EQ(leftovers.size(), 1u) << "the killed write leaves its file";
  EXPECT_EQ(LoadedPosition(), (Position{5, 200})) << "the killed writes changed nothing";

  {
    // Another meter in the middle of its write holds its file locked.
    const int held = open((Folder() / leftovers[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An exclusive flock on that file stands in for a meter still writing it, so the store at 500
    // must leave it in place.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_EQ(StorePosition(40, 50), std::nullopt);
    std::vector<std::string> want = ours;
    want.push_back(leftovers[0]);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Entries(Folder()), want);
    close(held);
  }
  // With the lock released by the close above, this store removes the leftover.
  ASSERT_EQ(StorePosition(60, 70), std::nullopt);
  EXPECT_EQ(Entries(Folder()), ours);
  EXPECT_EQ(ReadFile(Folder() / "Quorvel.reg.backup"), "the user's own copy");
  EXPECT_EQ(LoadedPosition(), (Position{60, 70}));
}

// A registry export of exactly `size` bytes holding the position, filled
// up with comment lines.
std::string ExportOfSize(size_t size, Position position) {
  char values[64];
  std::snprintf(values, sizeof values, "\"left\"=dword:%08x\n\"top\"=dword:%08x\n", unsigned(position.first),
                unsigned(position.second));
  std::string text = KeyStart + values;
  const std::string comment = "; a comment that fills the file\n";
  while (text.size() + comment.size() < size) text += comment;
  // The rest is one line of ';' ending in a newline. If 10 bytes remain, that is nine ';' and
  // '\n'. size must exceed the header and values.
  text += std::string(size - text.size() - 1, ';') + "\n";
  return text;
}

TEST_F(KeyFile, AFileAboveTheSizeBoundIsNotReadAndIsSetAsideAtTheFirstWrite) {
  // A file of exactly LargestKeyFile bytes is read; one byte more is not.
  for (size_t size : {registry::LargestKeyFile, registry::LargestKeyFile + 1}) {
    const bool ours = size <= registry::LargestKeyFile;
    fs::remove_all(Folder());
    const std::string big = ExportOfSize(size, {5, 6});
    ASSERT_EQ(big.size(), size);
    WriteFile(File(), big);
    EXPECT_EQ(LoadedPosition(), (ours ? Position{5, 6} : Position{200, 200})) << size;
    ASSERT_EQ(StorePosition(40, 50), std::nullopt) << size;
    if (ours) {
      // Every dword is written as 8 hex digits, so rewriting the values in place keeps the same
      // size and the comments.
      EXPECT_TRUE(ReadFile(File()) == ExportOfSize(size, {40, 50})) << size << ": written in place";
      EXPECT_FALSE(fs::exists(File().string() + ".bad")) << size;
    } else {
      EXPECT_TRUE(ReadFile(File()) == KeyStart + "\"left\"=dword:00000028\n\"top\"=dword:00000032\n\n")
          << size << ": a new file";
      // The oversized file is moved to ".bad" byte for byte, and a new file holds only the stored
      // values.
      EXPECT_TRUE(ReadFile(File().string() + ".bad") == big) << size << ": set aside as it was";
    }
    EXPECT_EQ(LoadedPosition(), (Position{40, 50})) << size;
  }
}

}  // namespace
