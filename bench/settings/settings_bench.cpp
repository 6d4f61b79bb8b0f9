// The cost of storing the settings in the real settings file, fsync
// included: the five values of a dialog OK, the position at a close, and a
// load at start. The file lives in a scratch configuration folder made in
// QUORVEL_BENCH_DIR, or else in the current folder (not /tmp, which may be a
// RAM file system where fsync costs nothing); the label names the file
// system it was measured on. Real time counts: a store mostly waits for
// the disk.
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/vfs.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "meter/settings_store.h"
#include "platform/linux/settings_file/settings_file.h"

namespace {

namespace fs = std::filesystem;

std::string FileSystemName(const fs::path& folder) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return "unknown file system";
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: return "ext2/3/4";
    case TMPFS_MAGIC: return "tmpfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case XFS_SUPER_MAGIC: return "xfs";
    case OVERLAYFS_SUPER_MAGIC: return "overlayfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "file system 0x%lx", static_cast<unsigned long>(info.f_type));
      return hex;
    }
  }
}

// A scratch XDG_CONFIG_HOME holding a settings file with every value the
// meter keeps, removed again at the end.
class ScratchSettings {
 public:
  ScratchSettings() {
    const char* where = std::getenv("QUORVEL_BENCH_DIR");
    std::string pattern = (fs::absolute(where && *where ? where : ".") / "quorvel-settings-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    SettingsStore store(file_);
    Settings settings = store.Load();
    store.SaveDialogSettings(settings);
    store.SaveWindowPosition(120, 340);
  }
  ~ScratchSettings() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  ScratchSettings(const ScratchSettings&) = delete;
  ScratchSettings& operator=(const ScratchSettings&) = delete;

  bool ready() const { return !root_.empty(); }
  std::string Label() const { return FileSystemName(root_); }
  SettingsRegistry& registry() { return file_; }

 private:
  fs::path root_;
  SettingsFile file_;
};

void BM_StoreDialogSettings(benchmark::State& state) {
  ScratchSettings scratch;
  if (!scratch.ready()) return state.SkipWithError("no scratch folder");
  SettingsStore store(scratch.registry());
  Settings settings = store.Load();
  bool onTop = false;
  for (auto _ : state) {
    settings.alwaysOnTop = onTop = !onTop;
    if (store.SaveDialogSettings(settings)) return state.SkipWithError("the store failed");
  }
  state.SetLabel(scratch.Label());
}
BENCHMARK(BM_StoreDialogSettings)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StoreWindowPosition(benchmark::State& state) {
  ScratchSettings scratch;
  if (!scratch.ready()) return state.SkipWithError("no scratch folder");
  SettingsStore store(scratch.registry());
  int32_t left = 0;
  for (auto _ : state) {
    if (store.SaveWindowPosition(++left, 200)) return state.SkipWithError("the store failed");
  }
  state.SetLabel(scratch.Label());
}
BENCHMARK(BM_StoreWindowPosition)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoadSettings(benchmark::State& state) {
  ScratchSettings scratch;
  if (!scratch.ready()) return state.SkipWithError("no scratch folder");
  SettingsStore store(scratch.registry());
  for (auto _ : state) benchmark::DoNotOptimize(store.Load());
  state.SetLabel(scratch.Label());
}
BENCHMARK(BM_LoadSettings)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
