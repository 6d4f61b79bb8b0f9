// Helpers for the tests that record through a real JACK server: the test
// servers' names, a private server a test may stop or kill, the tests' own
// tone client, and the connections as jack_lsp shows them.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/sound/jack/jack_wave_in.h"
#include "tests/sound/sound_helpers.h"

// The name of the test server at this rate (48000 or 44100), from the
// fixture's environment.
inline std::string JackTestServer(unsigned rate) {
  const char* name = std::getenv(("QUORVEL_JACK_SERVER_" + std::to_string(rate)).c_str());
  if (name == nullptr) throw std::runtime_error("no JACK test server at " + std::to_string(rate) + " Hz");
  return name;
}

// From here on, the JACK clients of this process and the programs it starts
// reach the server of this name.
inline void UseJackServer(const std::string& name) { setenv("JACK_DEFAULT_SERVER", name.c_str(), 1); }

inline std::string TestEnvScript() {
  const char* source = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/env/testenv.sh";
}

// Runs a command through the shell and returns what it wrote.
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    pclose(pipe);
  }
  return text;
}

// Every port of the server in the environment and what it is connected
// to, as `jack_lsp -c` lists them; run through `through` when given (such
// as "pw-jack", for PipeWire's JACK).
inline std::map<std::string, std::vector<std::string>> JackGraph(const std::string& through = "") {
  std::map<std::string, std::vector<std::string>> graph;
  const std::string text = CommandOutput((through.empty() ? "" : through + " ") + "jack_lsp -c 2>/dev/null");
  std::string port;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') {
      graph[port].push_back(line.substr(line.find_first_not_of(" \t")));
    } else {
      port = line;
      graph[port];
    }
  }
  return graph;
}

// The ports of the graph that belong to the meter's clients (named
// "Quorvel", or "Quorvel-NN" when the name was taken).
inline std::vector<std::string> MeterPorts() {
  std::vector<std::string> ports;
  for (const auto& [port, links] : JackGraph())
    if (port.rfind("Quorvel", 0) == 0) ports.push_back(port);
  return ports;
}

// A JACK server of the test's own, at a rate, that it may stop or kill.
// JACK keeps a machine-wide table of a few servers, by name, in which a
// killed server keeps its place until a server of the same name starts: the
// name is the same in every run of this build tree's tests, so that even a
// test that died after a kill gives its place back at the next run.
class PrivateJackServer {
 public:
  PrivateJackServer(const std::filesystem::path& dir, unsigned rate)
      : dir_(dir / "jack"), name_(PrivateName(rate)), rate_(std::to_string(rate)) {
    if (RunProgram({TestEnvScript(), "start-jack", dir_.string(), name_, rate_}) != 0)
      throw std::runtime_error("the private JACK server did not start");
    std::ifstream(dir_ / ("jackd-" + name_ + ".pid")) >> pid_;
  }
  ~PrivateJackServer() {
    // A killed server leaves its place in JACK's table and its shared
    // memory (about 100 MB of /dev/shm): a server of the same name is
    // started and stopped in order, which gives both back (start-jack first
    // removes the socket and semaphores it left).
    if (killed_) RunProgram({TestEnvScript(), "start-jack", dir_.string(), name_, rate_});
    if (killed_ || pid_ > 0) RunProgram({TestEnvScript(), "stop-jack", dir_.string(), name_});
  }
  const std::string& name() const { return name_; }

  // Ends the server with the signal and waits for it to be gone.
  void End(int signo) {
    kill(pid_, signo);
    for (int i = 0; i < 200 && !Ended(pid_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::filesystem::remove(dir_ / ("jackd-" + name_ + ".pid"));
    pid_ = 0;
    killed_ = signo == SIGKILL;
  }
  // Starts the server again, of the same name and rate, after End.
  void StartAgain() {
    if (RunProgram({TestEnvScript(), "start-jack", dir_.string(), name_, rate_}) != 0)
      throw std::runtime_error("the private JACK server did not start again");
    std::ifstream(dir_ / ("jackd-" + name_ + ".pid")) >> pid_;
    killed_ = false;
  }

 private:
  std::filesystem::path dir_;
  static std::string PrivateName(unsigned rate) {
    const char* testenv = std::getenv("QUORVEL_TESTENV_DIR");
    char tag[17];
    std::snprintf(tag, sizeof tag, "%08zx",
                  std::hash<std::string>{}(testenv ? testenv : std::filesystem::current_path().string()) & 0xffffffff);
    return "quorvel-test-private-" + std::string(tag) + "-" + std::to_string(rate);
  }

  // Gone, or a zombie nobody reaps: the server outlives the script that
  // started it, and in some containers the process that inherits it never
  // reaps it.
  static bool Ended(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    stat >> field >> field >> field;  // pid, (name), state
    return !stat || field == "Z";
  }

  std::string name_;
  std::string rate_;
  pid_t pid_ = 0;
  bool killed_ = false;
};

// The tests' tone client on the server in the environment: ports
// "<name>:A" and "<name>:B", a 1 kHz sine on each at its amplitude.
class JackTone {
 public:
  JackTone(std::string name, float amplitudeA, float amplitudeB) : name_(std::move(name)) {
    pid_ = Spawn({QUORVEL_JACK_TONE, name_, "1000", Exact(amplitudeA), Exact(amplitudeB)});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      const std::vector<JackSourcePort> ports = JackWaveIn::SourcePorts();
      if (std::find(ports.begin(), ports.end(), JackSourcePort{PortA(), false}) != ports.end()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the tone client did not come up");
  }
  ~JackTone() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string PortA() const { return name_ + ":A"; }
  std::string PortB() const { return name_ + ":B"; }

 private:
  // The float as a text that reads back as the same float.
  static std::string Exact(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
  }

  std::string name_;
  pid_t pid_ = 0;
};
