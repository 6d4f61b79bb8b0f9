// Records through the JACK input for a given time, with the meter's own
// buffer cycle and measuring running in an FLTK loop (nothing drawn), then
// closes with the close handshake. Reports the buffers handled, the input's
// counters and the CPU time of every thread of the process (its own and
// libjack's), from /proc.
//   jack_record SECONDS PORT_A PORT_B
// The server is the one JACK_DEFAULT_SERVER names; bench/sound/jack-cpu.sh
// runs it at 48 and 44.1 kHz.
#include <FL/Fl.H>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "meter/sound_input.h"
#include "metering/meter_core.h"
#include "platform/linux/fltk/fltk_event_loop.h"
#include "platform/linux/sound/jack/jack_wave_in.h"

namespace {

using Clock = std::chrono::steady_clock;

// A meter that draws nothing: it measures each buffer as the meter does.
class MeasuringClient : public SoundInputClient {
 public:
  SoundInput* input = nullptr;
  const JackWaveIn* waveIn = nullptr;
  MeterCore core;
  long passes = 0;
  BlockPeaks highestPeaks;  // the highest of each channel over the run
  bool closed = false;

  void MeasureAndShow(std::span<const uint8_t, BytesPerBuffer> frames) override {
    const BufferReading reading = core.Measure(frames, -12, ChannelMode::AB);
    highestPeaks.PeakA = std::max(highestPeaks.PeakA, reading.peaks.PeakA);
    highestPeaks.PeakB = std::max(highestPeaks.PeakB, reading.peaks.PeakB);
    ++passes;
  }
  void InputClosed() override { closed = input->CloseQuery(); }
  [[noreturn]] void HaltWithError(std::string_view text, std::string_view caption) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    // Why, as the meter will say it.
    if (!waveIn->ErrorText().empty()) std::fprintf(stderr, "%s\n", waveIn->ErrorText().c_str());
    std::exit(1);
  }
};

// The time each thread of this process has run, in seconds (the
// scheduler's nanoseconds, not the clock ticks of /proc/self/stat), by the
// thread's id and name.
std::map<std::string, double> ThreadCpuSeconds() {
  std::map<std::string, double> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream schedstat(task.path() / "schedstat");
    std::ifstream comm(task.path() / "comm");
    double ns = 0;
    std::string name;
    std::getline(comm, name);
    if (schedstat >> ns) threads[task.path().filename().string() + " " + name] = ns / 1e9;
  }
  return threads;
}

double Total(const std::map<std::string, double>& threads) {
  double total = 0;
  for (const auto& [name, seconds] : threads) total += seconds;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc == 4 ? std::atof(argv[1]) : 0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: jack_record SECONDS PORT_A PORT_B\n");
    return 2;
  }
  FltkEventLoop loop;
  JackWaveIn waveIn(loop, JackConnections::Ports(argv[2], argv[3]));
  MeasuringClient client;
  SoundInput input(waveIn, client);
  client.input = &input;
  client.waveIn = &waveIn;
  client.core.BuildScaleTable();

  input.OpenWaveInput();
  const std::map<std::string, double> atStart = ThreadCpuSeconds();
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) Fl::wait(0.5);
  const std::map<std::string, double> atEnd = ThreadCpuSeconds();
  const double cpu = Total(atEnd) - Total(atStart);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const long passes = client.passes;

  input.CloseQuery();
  const auto closeDeadline = Clock::now() + std::chrono::seconds(5);
  while (!client.closed && Clock::now() < closeDeadline) Fl::wait(0.1);

  const WaveInCounters counters = waveIn.Counters();
  std::printf("buffers %ld in %.3f s (%.2f a second)\n", passes, wall, static_cast<double>(passes) / wall);
  std::printf("overruns %llu, most waiting %llu frames, sound waited for a buffer %llu times\n",
              static_cast<unsigned long long>(counters.Overruns),
              static_cast<unsigned long long>(counters.MostFramesHeld),
              static_cast<unsigned long long>(counters.ArrivedWithNoBuffer));
  std::printf("cpu %.4f s, %.3f %% of one core\n", cpu, 100.0 * cpu / wall);
  // The loop's thread (the process's first) and the rest, libjack's.
  const std::string loopThread = std::to_string(getpid()) + " ";
  double loopCpu = 0;
  for (const auto& [thread, seconds] : atEnd)
    if (thread.rfind(loopThread, 0) == 0) loopCpu = seconds - atStart.at(thread);
  std::printf("loop thread %.3f %%, libjack's threads %.3f %%\n", 100.0 * loopCpu / wall,
              100.0 * (cpu - loopCpu) / wall);
  std::printf("highest block peaks A %d, B %d; needles at the end %d, %d\n", client.highestPeaks.PeakA,
              client.highestPeaks.PeakB, client.core.LeftLevel(), client.core.RightLevel());
  std::printf("close %s\n", client.closed && !input.DeviceOpen() ? "completed" : "DID NOT COMPLETE");
  return client.closed && counters.Overruns == 0 ? 0 : 1;
}
