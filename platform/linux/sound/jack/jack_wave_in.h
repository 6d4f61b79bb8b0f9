// The wave-input interface over JACK.
//
// Device 0 is a JACK client named "Quorvel" with two input ports, "A" and
// "B", for the meter's two channels, connected as the input was told when
// it was made: to the first two physical capture ports, to two named ports,
// or to nothing (the user connects them in qjackctl, Carla or a session
// manager). It never starts a JACK server. It records the meter's format
// only (48 000 Hz, 16-bit, two channels; any other is WAVERR_BADFORMAT),
// whatever the server's rate: at 48 kHz the samples pass unchanged but for
// the conversion to 16 bits (the way PulseAudio converts,
// sample_conversion.h); at any other rate libsoxr converts them to 48 kHz
// first.
//
// JACK calls the client on its realtime thread, which only moves the
// frames into a lock-free ring that holds at least 200 ms (sound that does
// not fit is lost and counted as an overrun) and, once 40 ms of sound
// waits there, wakes the window's event loop through an eventfd.
// Everything else runs on the loop's thread, as for the other inputs: the
// resampling, the conversion, the buffers filled in the order they were
// added, each full one handed back. Sound that
// arrives while no buffer is queued waits in the ring. When the server shuts
// down (stopped or killed), the queued buffers are handed back and every
// later prepare, add or start fails with MMSYSERR_NODRIVER.
//
// An open that fails says why in one line (ErrorText), naming the port
// when a port is the cause. A device may be closed and another opened on
// the same input: each open is a client of its own, and a close leaves
// nothing registered with the server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/linux/sound/capture_devices.h"

// What the meter's two ports are connected to when a device opens.
struct JackConnections {
  enum class Kind {
    FirstPhysicalCapture,  // the first two physical capture ports
    Ports,                 // the two ports named
    Nothing,               // none: the user connects them
  };
  Kind kind = Kind::FirstPhysicalCapture;
  std::string portA;  // full port names ("system:capture_1"), for Ports
  std::string portB;

  static JackConnections FirstPhysicalCapture() { return {}; }
  static JackConnections Ports(std::string a, std::string b) {
    return {Kind::Ports, std::move(a), std::move(b)};
  }
  static JackConnections Nothing() { return {Kind::Nothing, {}, {}}; }
};

// A JACK port that can feed the meter: an audio output of a client or of
// the hardware (physical: a capture port of the sound card).
struct JackSourcePort {
  std::string name;
  bool physical = false;
  friend bool operator==(const JackSourcePort&, const JackSourcePort&) = default;
};

class JackCaptureDevice;
extern template class CaptureWaveIn<JackCaptureDevice>;

class JackWaveIn final : public CaptureWaveIn<JackCaptureDevice> {
 public:
  JackWaveIn(EventLoop& loop, JackConnections connections);
  // Closes every device still open, queued buffers and all, without
  // notifications.
  ~JackWaveIn() override;
  JackWaveIn(const JackWaveIn&) = delete;
  JackWaveIn& operator=(const JackWaveIn&) = delete;

  // Whether a JACK server runs now (the one JACK_DEFAULT_SERVER names, or
  // the default one); never starts one.
  static bool ServerRuns();
  // The audio ports that can feed the meter, in the server's order; none
  // when no server runs (never starting one).
  static std::vector<JackSourcePort> SourcePorts();

  wave::MMRESULT waveInOpen(wave::HWAVEIN* phwi, unsigned uDeviceID, const wave::WAVEFORMATEX* pwfx,
                            wave::WaveInCallback callback, uint32_t fdwOpen) override;

  // Why the last open failed, or why recording stopped when the server went
  // away, in one line; empty when neither happened.
  const std::string& ErrorText() const { return errorText_; }

 private:
  EventLoop& loop_;
  const JackConnections connections_;
  std::string errorText_;
};
