// Sound servers of a test's own for the end-to-end tests: the environment
// that points the programs a test starts at one, and a PulseAudio that the
// test may freeze, stop or kill under the meter (the shared test server
// must outlive the test). The test program defines QUORVEL_TESTENV_SCRIPT,
// the path of tests/env/testenv.sh.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "tests/program/meter_session.h"

// Sets environment variables for the programs this process starts, and puts
// the old values back at the end.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  void Set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Points the sound clients started from here at a server reached through
// dir/run, never starting one of their own.
inline void UseSoundServerIn(ScopedEnvironment& env, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  if (!std::filesystem::exists(dir / "client.conf")) std::ofstream(dir / "client.conf") << "autospawn = no\n";
  env.Set("XDG_RUNTIME_DIR", (dir / "run").string());
  env.Set("PULSE_CLIENTCONFIG", (dir / "client.conf").string());
  env.Set("PULSE_SERVER", "unix:" + (dir / "run" / "pulse" / "native").string());
}

// Whether the process has ended: gone, or a zombie that nobody reaps (the
// servers testenv.sh starts outlive it, and in some containers the process
// that inherits them never reaps them).
inline bool ProcessEnded(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  // pid, (name), state: the name holds no space here.
  stat >> field >> field >> field;
  return !stat || field == "Z";
}

// A sound server of this test's own, which the test can stop under the
// meter (the shared one must outlive the test).
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(std::filesystem::path dir) : dir_(std::move(dir)) { Start(); }
  ~PrivateSoundServer() { Stop(); }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;
  // Starts the server in its folder, again after a Stop or a Kill.
  bool Start() {
    if (started_) return true;
    started_ = Shell(std::string(QUORVEL_TESTENV_SCRIPT) + " start-sound '" + dir_.string() + "'").status == 0;
    pid_ = -1;
    std::ifstream(dir_ / "pulse.pid") >> pid_;
    return started_;
  }
  bool Started() const { return started_; }
  std::string Address() const { return "unix:" + (dir_ / "run" / "pulse" / "native").string(); }
  // Stops the server's process as a wedged server is: its socket still
  // takes connections, but nothing answers on them.
  void Freeze() {
    if (started_ && pid_ > 0) kill(pid_, SIGSTOP);
  }
  // Returns once the server has exited.
  void Stop() {
    if (!started_) return;
    if (pid_ > 0) kill(pid_, SIGCONT);
    Shell(std::string(QUORVEL_TESTENV_SCRIPT) + " stop-sound '" + dir_.string() + "'");
    started_ = false;
  }
  // Kills the server with SIGKILL, as a crash ends it (its socket file is
  // left behind), and returns once it has ended; then stops what it leaves
  // (the keeper stream).
  void Kill() {
    if (!started_) return;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitUntil([&] { return ProcessEnded(pid_); }, std::chrono::milliseconds(10000));
    }
    Stop();
  }

 private:
  std::filesystem::path dir_;
  bool started_ = false;
  pid_t pid_ = -1;
};
