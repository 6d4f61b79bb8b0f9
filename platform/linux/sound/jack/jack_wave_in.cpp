#include "platform/linux/sound/jack/jack_wave_in.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <soxr.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/sound/jack/sample_conversion.h"

using namespace wave;

namespace {

constexpr const char* ClientName = "Quorvel";
constexpr const char* PortNameA = "A";
constexpr const char* PortNameB = "B";

constexpr uint32_t MeterRate = MeterCaptureFormat.nSamplesPerSec;
constexpr size_t FloatFrameBytes = 2 * sizeof(float);  // A then B, as the ring holds them
constexpr unsigned MeterFrameBytes = MeterCaptureFormat.nBlockAlign;
// The ring holds at least this much sound (more: JACK rounds its size up to
// a power of two), so a busy window costs delay rather than sound.
constexpr double RingSeconds = 0.2;
// The loop is woken once at least this much sound waits in the ring: about
// 25 times a second, whatever JACK's period, as often as a film shows its
// frames. The needles still move buffer by buffer, every 12.5 ms of sound;
// each wake-up shows the three or four buffers it brings. A wake-up costs
// the loop more than the sound it brings (the scheduler's switch and the
// toolkit's turn), so a short period (64 or 128 frames in a studio) no
// longer wakes it hundreds of times a second, and a period of 1024 frames
// wakes it half as often as before.
constexpr double WakeSeconds = 0.04;
// The most frames the resampler makes in one step: more than a wake-up
// brings at 44.1 kHz with JACK's periods up to 2048 frames, so that a
// wake-up costs one call of the resampler.
constexpr size_t StepFrames = 4096;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the realtime thread may take no lock");

// libjack's own messages (several lines on standard error when no server
// runs, say) are left unsaid: an open that fails says why in one line of
// the program's own.
void SayNothing(const char*) {}

void QuietJack() {
  jack_set_error_function(SayNothing);
  jack_set_info_function(SayNothing);
}

// Opens a client of the server that JACK_DEFAULT_SERVER names (or the
// default one), never starting a server. Null when none runs.
jack_client_t* OpenClient(jack_status_t* status) {
  QuietJack();
  return jack_client_open(ClientName, JackNoStartServer, status);
}

std::string ServerName() {
  const char* named = std::getenv("JACK_DEFAULT_SERVER");
  return named != nullptr && *named != '\0' ? named : "default";
}

// jack_get_ports's list, freed with it.
struct PortList {
  explicit PortList(const char** names) : names(names) {}
  ~PortList() {
    if (names != nullptr) jack_free(static_cast<void*>(names));
  }
  PortList(const PortList&) = delete;
  PortList& operator=(const PortList&) = delete;
  size_t Size() const {
    size_t n = 0;
    while (names != nullptr && names[n] != nullptr) ++n;
    return n;
  }
  const char** names;
};

}  // namespace

// One open input: a JACK client with the two ports, the ring that its
// realtime thread fills, the resampler for a server that does not run at
// 48 kHz, and the buffers queued and done. Only Process and OnShutdown run
// on JACK's threads; everything else runs on the loop's thread.
class JackCaptureDevice final : public WaveInDevice {
 public:
  JackCaptureDevice(EventLoop& loop, WaveInCallback callback, WaveInCounters& counters, std::string& errorText)
      : loop_(loop), buffers_(this, std::move(callback)), counters_(counters), errorText_(errorText) {}

  ~JackCaptureDevice() override {
    // Closing the client stops its realtime thread and unregisters its
    // ports; then nothing else touches the ring or the eventfd.
    if (client_ != nullptr) jack_client_close(client_);
    if (watch_ != 0) loop_.Unwatch(watch_);
    if (wakeFd_ >= 0) close(wakeFd_);
    if (ring_ != nullptr) jack_ringbuffer_free(ring_);
    if (resampler_ != nullptr) soxr_delete(resampler_);
  }

  // Opens the client, registers and activates the ports and connects them.
  // On failure the reason is in errorText_ and the destructor undoes the
  // rest.
  // noServer: no JACK server runs; noSuchPort: a port to connect to is not
  // there.
  MMRESULT Open(const JackConnections& connections, bool& noServer, bool& noSuchPort) {
    jack_status_t status{};
    client_ = OpenClient(&status);
    if (client_ == nullptr) {
      noServer = (status & JackServerFailed) != 0;
      if (noServer) return Refuse(MMSYSERR_BADDEVICEID, "no JACK server is running (server \"" + ServerName() + "\")");
      return Refuse(MMSYSERR_ERROR, "the JACK server refused the client \"" + std::string(ClientName) + "\"");
    }
    portA_ = jack_port_register(client_, PortNameA, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
    portB_ = jack_port_register(client_, PortNameB, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
    if (portA_ == nullptr || portB_ == nullptr) return Refuse(MMSYSERR_ERROR, "JACK could not register the meter's ports");

    // The sources are checked before the client is activated: a port that
    // is not there fails the open before the meter appears in the graph.
    std::string sourceA;
    std::string sourceB;
    if (const MMRESULT r = FindSources(connections, sourceA, sourceB)) {
      noSuchPort = r == MMSYSERR_BADDEVICEID;
      return r;
    }

    jackRate_ = jack_get_sample_rate(client_);
    const jack_nframes_t period = jack_get_buffer_size(client_);
    ring_ = jack_ringbuffer_create(static_cast<size_t>(jackRate_ * RingSeconds + period + 1) * FloatFrameBytes);
    if (ring_ == nullptr) return Refuse(MMSYSERR_NOMEM, "no memory for the JACK input's ring");
    jack_ringbuffer_mlock(ring_);  // kept in memory if the system allows it
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) return Refuse(MMSYSERR_NOMEM, std::string("cannot make an eventfd: ") + std::strerror(errno));
    if (jackRate_ != MeterRate) {
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      // 16-bit precision, flat to 20 kHz: the meter's samples have 16 bits.
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
      const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // on the loop's thread alone
      soxr_error_t error = nullptr;
      resampler_ = soxr_create(jackRate_, MeterRate, 2, &error, &io, &quality, &runtime);
      if (resampler_ == nullptr)
        return Refuse(MMSYSERR_ERROR, "cannot convert JACK's " + std::to_string(jackRate_) + " Hz to 48000 Hz: " +
                                          (error ? error : "libsoxr failed"));
    }
    resampled_.assign(StepFrames * 2, 0.0f);
    wakeBytes_ = static_cast<size_t>(jackRate_ * WakeSeconds) * FloatFrameBytes;

    watch_ = loop_.WatchFd(wakeFd_, EventLoop::Readable, [this](int, unsigned) { OnWake(); });
    jack_set_process_callback(client_, Process, this);
    jack_on_info_shutdown(client_, OnShutdown, this);
    if (jack_activate(client_) != 0) return Refuse(MMSYSERR_ERROR, "the JACK server would not activate the client");

    if (!sourceA.empty() && !Connect(sourceA, portA_)) return MMSYSERR_ERROR;
    if (!sourceB.empty() && !Connect(sourceB, portB_)) return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
  }

  bool Failed() const { return failed_; }
  bool Held() const { return buffers_.Held(); }

  MMRESULT Add(WAVEHDR* pwh) {
    buffers_.Queue(pwh);
    // Sound that waited in the ring for a buffer is taken at the loop's
    // next turn.
    if (recording_ && waiting_) {
      waiting_ = false;
      SchedulePump();
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start() {
    if (failed_) return MMSYSERR_NODRIVER;
    if (recording_) return MMSYSERR_NOERROR;
    // Sound from before a reset is not this recording's.
    jack_ringbuffer_read_advance(ring_, jack_ringbuffer_read_space(ring_));
    if (resampler_ != nullptr) soxr_clear(resampler_);
    resampledLeft_ = 0;
    recording_ = true;
    waiting_ = false;
    capturing_.store(true, std::memory_order_release);
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() {
    recording_ = false;
    capturing_.store(false, std::memory_order_release);
    buffers_.AllDone();
    SchedulePump();  // hands the buffers back after this call has returned
    return MMSYSERR_NOERROR;
  }

 private:
  MMRESULT Refuse(MMRESULT result, std::string why) {
    errorText_ = std::move(why);
    return result;
  }

  // The two ports the meter's ports are to be connected to (empty: none).
  MMRESULT FindSources(const JackConnections& connections, std::string& a, std::string& b) {
    switch (connections.kind) {
      case JackConnections::Kind::Nothing:
        return MMSYSERR_NOERROR;
      case JackConnections::Kind::FirstPhysicalCapture: {
        const PortList physical(
            jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput));
        const size_t count = physical.Size();
        if (count == 0) return Refuse(MMSYSERR_BADDEVICEID, "JACK has no physical capture port to connect the meter to");
        // A single capture port (a mono interface) feeds both dials.
        a = physical.names[0];
        b = physical.names[count > 1 ? 1 : 0];
        return MMSYSERR_NOERROR;
      }
      case JackConnections::Kind::Ports:
        for (const std::string& name : {connections.portA, connections.portB}) {
          const jack_port_t* port = jack_port_by_name(client_, name.c_str());
          if (port == nullptr) return Refuse(MMSYSERR_BADDEVICEID, "JACK has no port \"" + name + "\"");
          if (!(jack_port_flags(port) & JackPortIsOutput))
            return Refuse(MMSYSERR_BADDEVICEID, "JACK port \"" + name + "\" is an input: it cannot feed the meter");
          if (std::strcmp(jack_port_type(port), JACK_DEFAULT_AUDIO_TYPE) != 0)
            return Refuse(MMSYSERR_BADDEVICEID, "JACK port \"" + name + "\" does not carry audio");
        }
        a = connections.portA;
        b = connections.portB;
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_INVALPARAM;
  }

  bool Connect(const std::string& source, jack_port_t* port) {
    const int r = jack_connect(client_, source.c_str(), jack_port_name(port));
    if (r == 0 || r == EEXIST) return true;
    errorText_ = "JACK could not connect \"" + source + "\" to \"" + jack_port_name(port) + "\"";
    return false;
  }

  // JACK's realtime thread: no lock, no allocation, nothing that can block.
  // The cycle's frames go into the ring interleaved, A then B, as many
  // whole frames as fit; then the loop is woken (the eventfd never blocks).
  static int Process(jack_nframes_t frames, void* arg) {
    auto& self = *static_cast<JackCaptureDevice*>(arg);
    if (!self.capturing_.load(std::memory_order_acquire)) return 0;
    const auto* a = static_cast<const float*>(jack_port_get_buffer(self.portA_, frames));
    const auto* b = static_cast<const float*>(jack_port_get_buffer(self.portB_, frames));
    jack_ringbuffer_data_t space[2];
    jack_ringbuffer_get_write_vector(self.ring_, space);
    // The ring only ever holds whole frames and its size is a power of two,
    // so no frame straddles the two parts.
    size_t written = 0;
    for (const jack_ringbuffer_data_t& part : space) {
      auto* out = reinterpret_cast<float*>(part.buf);
      const size_t fit = std::min<size_t>(part.len / FloatFrameBytes, frames - written);
      for (size_t i = 0; i < fit; ++i, ++written) {
        out[2 * i] = a[written];
        out[2 * i + 1] = b[written];
      }
    }
    jack_ringbuffer_write_advance(self.ring_, written * FloatFrameBytes);
    if (written < frames) self.overruns_.fetch_add(1, std::memory_order_relaxed);
    if (jack_ringbuffer_read_space(self.ring_) < self.wakeBytes_) return 0;
    const uint64_t one = 1;
    const ssize_t ignored = write(self.wakeFd_, &one, sizeof one);
    (void)ignored;
    return 0;
  }

  // JACK's thread, when the server shuts down or drops the client: only
  // note it and wake the loop.
  static void OnShutdown(jack_status_t, const char*, void* arg) {
    auto& self = *static_cast<JackCaptureDevice*>(arg);
    self.serverGone_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    const ssize_t ignored = write(self.wakeFd_, &one, sizeof one);
    (void)ignored;
  }

  void OnWake() {
    uint64_t count = 0;
    const ssize_t ignored = read(wakeFd_, &count, sizeof count);
    (void)ignored;
    if (serverGone_.load(std::memory_order_acquire)) {
      if (!failed_) Fail();
      return;
    }
    Pump();
  }

  void SchedulePump() {
    if (pumpScheduled_) return;
    pumpScheduled_ = true;
    loop_.Post([this, alive = buffers_.Alive()] {
      if (alive.expired()) return;
      pumpScheduled_ = false;
      Pump();
    });
  }

  // Fills the queued buffers, front first, from what the ring holds, and
  // hands back each one that is full (last: the owner may close the device
  // from a notification).
  void Pump() {
    if (recording_) {
      counters_.Overruns += overruns_.exchange(0, std::memory_order_relaxed);
      const size_t held = jack_ringbuffer_read_space(ring_) / FloatFrameBytes;
      counters_.MostFramesHeld =
          std::max<uint64_t>(counters_.MostFramesHeld, held * MeterRate / jackRate_ + resampledLeft_);
      while (buffers_.Queued()) {
        WAVEHDR* front = buffers_.Front();
        const uint32_t capacity = front->dwBufferLength / MeterFrameBytes;
        const size_t room = capacity - front->dwBytesRecorded / MeterFrameBytes;
        const size_t made = resampler_ != nullptr ? TakeResampled(room, front) : Take(room, front);
        if (made == 0) break;
        if (front->dwBytesRecorded / MeterFrameBytes == capacity) {
          buffers_.FrontDone();
          counters_.BuffersFilled++;
        }
      }
      // Sound waits in the ring for want of a buffer: taken when one is
      // added.
      if (!buffers_.Queued() && (jack_ringbuffer_read_space(ring_) > 0 || resampledLeft_ > 0) && !waiting_) {
        waiting_ = true;
        counters_.ArrivedWithNoBuffer++;
      }
    }
    buffers_.HandBack();
  }

  // At 48 kHz: up to `room` frames straight from the ring into the buffer.
  size_t Take(size_t room, WAVEHDR* buffer) {
    jack_ringbuffer_data_t parts[2];
    jack_ringbuffer_get_read_vector(ring_, parts);
    size_t taken = 0;
    for (const jack_ringbuffer_data_t& part : parts) {
      const size_t n = std::min(part.len / FloatFrameBytes, room - taken);
      ConvertFrames(reinterpret_cast<const float*>(part.buf), n, buffer->lpData + buffer->dwBytesRecorded);
      buffer->dwBytesRecorded += static_cast<uint32_t>(n * MeterFrameBytes);
      taken += n;
    }
    jack_ringbuffer_read_advance(ring_, taken * FloatFrameBytes);
    return taken;
  }

  // At any other rate: up to `room` frames into the buffer from the
  // resampler's last step, making a new step when that one is used up.
  size_t TakeResampled(size_t room, WAVEHDR* buffer) {
    if (resampledLeft_ == 0) {
      resampledAt_ = 0;
      resampledLeft_ = Resample();
    }
    const size_t n = std::min(room, resampledLeft_);
    ConvertFrames(resampled_.data() + 2 * resampledAt_, n, buffer->lpData + buffer->dwBytesRecorded);
    buffer->dwBytesRecorded += static_cast<uint32_t>(n * MeterFrameBytes);
    resampledAt_ += n;
    resampledLeft_ -= n;
    return n;
  }

  // One step of the resampler, from what the ring holds: returns the frames
  // made. It is fed no more than a step needs, so that what waits stays in
  // the ring rather than in the resampler.
  size_t Resample() {
    size_t made = 0;
    while (made < StepFrames) {
      jack_ringbuffer_data_t parts[2];
      jack_ringbuffer_get_read_vector(ring_, parts);
      const size_t waiting = parts[0].len / FloatFrameBytes;
      if (waiting == 0) break;
      const auto need = static_cast<size_t>(std::ceil(static_cast<double>(StepFrames - made) * jackRate_ / MeterRate));
      size_t used = 0;
      size_t out = 0;
      if (soxr_process(resampler_, reinterpret_cast<const float*>(parts[0].buf), std::min(waiting, need), &used,
                       resampled_.data() + 2 * made, StepFrames - made, &out) != nullptr)
        break;
      jack_ringbuffer_read_advance(ring_, used * FloatFrameBytes);
      made += out;
      if (used == 0 && out == 0) break;
    }
    return made;
  }

  // The server has gone: hand everything back and refuse more.
  void Fail() {
    failed_ = true;
    recording_ = false;
    capturing_.store(false, std::memory_order_release);
    errorText_ = "the JACK server has shut down";
    buffers_.AllDone();
    buffers_.HandBack();
  }

  EventLoop& loop_;
  CaptureBuffers buffers_;
  WaveInCounters& counters_;
  std::string& errorText_;

  jack_client_t* client_ = nullptr;
  jack_port_t* portA_ = nullptr;
  jack_port_t* portB_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  int wakeFd_ = -1;
  size_t wakeBytes_ = 0;  // the sound in the ring that wakes the loop (read by the realtime thread)
  EventLoop::WatchId watch_ = 0;
  soxr_t resampler_ = nullptr;  // none at 48 kHz
  jack_nframes_t jackRate_ = MeterRate;
  std::vector<float> resampled_;  // one step of the resampler's frames
  size_t resampledAt_ = 0;        // the first of them not yet in a buffer
  size_t resampledLeft_ = 0;      // how many are left

  // Shared with JACK's threads.
  std::atomic<bool> capturing_{false};    // the realtime thread fills the ring
  std::atomic<bool> serverGone_{false};   // the server shut down or dropped the client
  std::atomic<uint64_t> overruns_{0};     // cycles whose sound did not all fit in the ring

  bool recording_ = false;  // started and not reset since
  bool failed_ = false;     // the server has gone
  bool waiting_ = false;    // sound waits in the ring for a buffer
  bool pumpScheduled_ = false;
};

template class CaptureWaveIn<JackCaptureDevice>;

JackWaveIn::JackWaveIn(EventLoop& loop, JackConnections connections)
    : loop_(loop), connections_(std::move(connections)) {}

JackWaveIn::~JackWaveIn() { CloseAll(); }

bool JackWaveIn::ServerRuns() {
  jack_status_t status{};
  jack_client_t* client = OpenClient(&status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

std::vector<JackSourcePort> JackWaveIn::SourcePorts() {
  std::vector<JackSourcePort> ports;
  jack_status_t status{};
  jack_client_t* client = OpenClient(&status);
  if (client == nullptr) return ports;
  {
    const PortList names(jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput));
    for (size_t i = 0; i < names.Size(); ++i) {
      const jack_port_t* port = jack_port_by_name(client, names.names[i]);
      ports.push_back({names.names[i], port != nullptr && (jack_port_flags(port) & JackPortIsPhysical) != 0});
    }
  }
  jack_client_close(client);
  return ports;
}

MMRESULT JackWaveIn::waveInOpen(HWAVEIN* phwi, unsigned uDeviceID, const WAVEFORMATEX* pwfx, WaveInCallback callback,
                                uint32_t fdwOpen) {
  const bool query = fdwOpen & WAVE_FORMAT_QUERY;
  if (fdwOpen & ~(WAVE_FORMAT_QUERY | CALLBACK_WINDOW)) return MMSYSERR_INVALFLAG;
  if (pwfx == nullptr || (!query && (phwi == nullptr || !callback))) return MMSYSERR_INVALPARAM;
  if (uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  // Whatever the server's rate, the input delivers the meter's format.
  if (*pwfx != MeterCaptureFormat) return WAVERR_BADFORMAT;
  if (query) return MMSYSERR_NOERROR;

  errorText_.clear();
  auto device = std::make_unique<JackCaptureDevice>(loop_, std::move(callback), counters_, errorText_);
  bool noServer = false;
  bool noSuchPort = false;
  if (const MMRESULT r = device->Open(connections_, noServer, noSuchPort)) {
    OpenFailure why{errorText_, noServer};
    why.noSuchInput = noSuchPort;
    return OpenFailed(r, std::move(why));
  }
  *phwi = Insert(std::move(device));
  return MMSYSERR_NOERROR;
}
