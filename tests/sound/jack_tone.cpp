// The tests' own JACK tone: a client with two output ports, "A" and "B",
// each playing a sine of the frequency given at its own amplitude (1.0 is
// full scale; more is allowed), until SIGTERM or SIGINT.
//   jack_tone CLIENT_NAME HERTZ AMPLITUDE_A AMPLITUDE_B
// The phase is worked out from a whole count of frames, so that at a rate
// the frequency divides, every period holds the same samples: a 1 kHz sine
// at 48 kHz reaches exactly its amplitude at a quarter period, and exactly
// minus it at three quarters. It prints "ready" once its ports run.
#include <jack/jack.h>
#include <signal.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

struct Tone {
  jack_port_t* ports[2] = {};
  float amplitudes[2] = {};
  uint64_t hertz = 0;
  uint64_t rate = 0;
  uint64_t frame = 0;  // frames played, modulo the rate
};

int Play(jack_nframes_t frames, void* arg) {
  auto& tone = *static_cast<Tone*>(arg);
  float* out[2];
  for (int c = 0; c < 2; ++c) out[c] = static_cast<float*>(jack_port_get_buffer(tone.ports[c], frames));
  for (jack_nframes_t i = 0; i < frames; ++i) {
    const uint64_t cycles = (tone.frame * tone.hertz) % tone.rate;
    const double s = std::sin(2 * std::numbers::pi * static_cast<double>(cycles) / static_cast<double>(tone.rate));
    for (int c = 0; c < 2; ++c) out[c][i] = static_cast<float>(tone.amplitudes[c] * s);
    tone.frame = (tone.frame + 1) % tone.rate;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: jack_tone CLIENT_NAME HERTZ AMPLITUDE_A AMPLITUDE_B\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // JACK's threads inherit it

  Tone tone;
  tone.hertz = std::strtoull(argv[2], nullptr, 10);
  tone.amplitudes[0] = std::strtof(argv[3], nullptr);
  tone.amplitudes[1] = std::strtof(argv[4], nullptr);
  jack_status_t status{};
  jack_client_t* client = jack_client_open(argv[1], static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
  if (client == nullptr) {
    std::fprintf(stderr, "jack_tone: no client (status 0x%x)\n", static_cast<unsigned>(status));
    return 1;
  }
  tone.rate = jack_get_sample_rate(client);
  tone.ports[0] = jack_port_register(client, "A", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  tone.ports[1] = jack_port_register(client, "B", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  if (tone.ports[0] == nullptr || tone.ports[1] == nullptr || jack_set_process_callback(client, Play, &tone) != 0 ||
      jack_activate(client) != 0) {
    std::fprintf(stderr, "jack_tone: cannot start\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int signo = 0;
  sigwait(&stop, &signo);
  jack_client_close(client);
  return 0;
}
