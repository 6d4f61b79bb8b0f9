// Helpers for the tests that record through a real sound server: a square
// wave played into it with paplay, a private PulseAudio, capture buffers.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "meter/wave_in.h"

extern char** environ;

// A scratch directory of the test's own, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-audio-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a program with arguments; returns its pid.
inline pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Runs a program to its end; returns its exit status.
inline int RunProgram(const std::vector<std::string>& argv) {
  int status = 0;
  waitpid(Spawn(argv), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Plays a 1 kHz square wave, left amplitude a and right amplitude b, into
// the default sink of the sound server in the environment, for as long as
// the object lives (up to the given seconds).
class SquareWavePlayer {
 public:
  SquareWavePlayer(const std::filesystem::path& dir, int16_t a, int16_t b, int seconds) {
    const auto file = dir / "square.raw";
    std::ofstream out(file, std::ios::binary);
    for (int k = 0; k < 48000 * seconds; ++k) {
      const int sign = (k % 48) < 24 ? 1 : -1;  // 48 frames a period: 1 kHz
      for (int s : {sign * a, sign * b}) {
        const char bytes[2] = {static_cast<char>(s & 0xff), static_cast<char>((s >> 8) & 0xff)};
        out.write(bytes, 2);
      }
    }
    out.close();
    pid_ = Spawn({"paplay", "--raw", "--rate=48000", "--channels=2", "--format=s16le",
                  file.string()});
  }
  ~SquareWavePlayer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

// A capture buffer as the meter makes them: a cleared 2400-byte block and
// its header.
struct TestBuffer {
  explicit TestBuffer(uintptr_t tag) : data(2400, 0), header{} {
    header.lpData = data.data();
    header.dwBufferLength = 2400;
    header.dwUser = tag;
  }
  std::vector<char> data;
  wave::WAVEHDR header;
};

