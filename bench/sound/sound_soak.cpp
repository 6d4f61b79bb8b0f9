// Records through the real ALSA input for a given time, with the meter's
// own buffer cycle running in an FLTK loop, then closes with the close
// handshake. Reports the buffers handled against the time recorded, the
// input's overruns and the process's CPU time.
//   sound_soak SECONDS
#include <FL/Fl.H>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "meter/sound_input.h"
#include "metering/meter_core.h"
#include "platform/linux/fltk/fltk_event_loop.h"
#include "platform/linux/sound/chosen_wave_in.h"

namespace {

using Clock = std::chrono::steady_clock;

// A meter that draws nothing: it measures each buffer as the meter does and
// notes when it came.
class SoakClient : public SoundInputClient {
 public:
  // Set by main once the SoundInput exists; InputClosed dereferences it.
  SoundInput* input = nullptr;
  MeterCore core;
  long passes = 0;
  // The arrival times of the first and the latest buffer; first is set only by the first buffer.
  Clock::time_point first;
  Clock::time_point last;
  // The longest interval between two consecutive buffers, in milliseconds.
  double longestGapMs = 0;
  bool closed = false;

  void MeasureAndShow(std::span<const uint8_t, BytesPerBuffer> frames) override {
    core.Measure(frames, -12, ChannelMode::AB);
    const auto now = Clock::now();
    // The post-increment makes only the first call take this branch; each later call measures from
    // the previous arrival, which last then replaces.
    if (passes++ == 0)
      first = now;
    else
      longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  // closed takes whatever CloseQuery answers at this notification, and main's close loop waits
  // until it is true.
  void InputClosed() override { closed = input->CloseQuery(); }
  [[noreturn]] void HaltWithError(std::string_view text, std::string_view caption) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::exit(1);
  }
};

// User plus system time of the whole process since it started, so the setup before recording is
// counted too.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: sound_soak SECONDS\n");
    return 2;
  }
  static FltkEventLoop loop;
  // The input the meter chooses: the PulseAudio protocol when a server
  // answers, else ALSA's "default".
  static ChosenWaveIn waveIn(ChosenWaveIn::MeterOrder(loop, {}), [](const OpenFailure& failure) {
    // A failed open is only reported here; the run goes on.
    std::fprintf(stderr, "sound_soak: cannot open the sound input: %s\n", failure.reason.c_str());
  });
  SoakClient client;
  SoundInput input(waveIn, client);
  client.input = &input;
  client.core.BuildScaleTable();

  input.OpenWaveInput();
  std::printf("sound input:                          %s\n",
              waveIn.ChosenName() == "PulseAudio" ? "the PulseAudio protocol (libpulse)" : "ALSA's default");
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) Fl::wait(0.5);
  // Taken before the close so that buffers arriving during the handshake stay out of the counts
  // and the rate.
  const long passesBeforeClose = client.passes;
  const auto lastBeforeClose = client.last;
  const double cpu = CpuSeconds();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

  input.CloseQuery();
  const auto closeDeadline = Clock::now() + std::chrono::seconds(5);
  while (!client.closed && Clock::now() < closeDeadline) Fl::wait(0.1);

  // The span from the first to the last buffer before the close; with no buffer at all both times
  // are default, so it is zero.
  const double recorded =
      std::chrono::duration<double>(lastBeforeClose - client.first).count();
  // One buffer every 12.5 ms, plus the first: a span of 10.0 s gives 800 + 1 = 801.
  const long expected = std::lround(recorded / 0.0125) + 1;
  const WaveInCounters counters = waveIn.Counters();
  std::printf("time recorded (first to last buffer): %.3f s\n", recorded);
  std::printf("buffers handled:                      %ld\n", passesBeforeClose);
  std::printf("buffers that time holds (12.5 ms):    %ld\n", expected);
  std::printf("difference:                           %ld\n", passesBeforeClose - expected);
  std::printf("overruns:                             %llu\n",
              static_cast<unsigned long long>(counters.Overruns));
  // Divides by 48 frames a millisecond, the 48 kHz rate: 4800 frames print as 100.0 ms.
  std::printf("most sound waiting in the input      : %llu frames (%.1f ms)\n",
              static_cast<unsigned long long>(counters.MostFramesHeld),
              static_cast<double>(counters.MostFramesHeld) / 48.0);
  std::printf("longest gap between two buffers:      %.1f ms\n", client.longestGapMs);
  std::printf("CPU time of this process:             %.2f s (%.3f%% of one core)\n", cpu,
              100.0 * cpu / wall);
  std::printf("close handshake:                      %s\n",
              client.closed && !input.DeviceOpen() ? "completed, device closed" : "DID NOT COMPLETE");
  // Success needs the handshake to have finished and no overruns; a device still open does not
  // change the exit code.
  return client.closed && counters.Overruns == 0 ? 0 : 1;
}
