#include "platform/linux/sound/pulse/pulse_wave_in.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace wave;

namespace {

using namespace std::chrono_literals;

constexpr const char* ProgramName = "Quorvel";
constexpr const char* IconName = "quorvel";  // the icon the desktop entry installs
constexpr uint32_t FragmentFrames = 600;     // one buffer, 12.5 ms at 48 000 frames/s
// The server holds this much while the window is busy: 200 ms.
constexpr uint32_t HeldFrames = 16 * FragmentFrames;
// How long an open waits for the server to answer, and then for the record
// stream: a server that takes longer is stopped or wedged.
constexpr auto AnswerLimit = 2s;
constexpr const char* AnswerLimitText = "2 s";

// The meter's format as the server names it.
constexpr pa_sample_spec MeterSampleSpec{PA_SAMPLE_S16LE, MeterCaptureFormat.nSamplesPerSec,
                                         static_cast<uint8_t>(MeterCaptureFormat.nChannels)};
constexpr unsigned FrameBytes = MeterCaptureFormat.nBlockAlign;

using Properties = std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)>;

// The program's name and icon, for the client and its stream.
Properties ProgramProperties() {
  Properties props(pa_proplist_new(), pa_proplist_free);
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, ProgramName);
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, IconName);
  pa_proplist_sets(props.get(), PA_PROP_MEDIA_ICON_NAME, IconName);
  return props;
}

// The source a stream records: the one the program names, else the one
// PULSE_SOURCE names (libpulse honours it), else empty for the server's
// default; and where the name came from, for a message.
struct SourceAsked {
  std::string name;
  const char* namedBy = "";
};
SourceAsked SourceAskedFor(const std::string& named) {
  if (!named.empty()) return {named, "--input names it"};
  const char* fromEnvironment = std::getenv("PULSE_SOURCE");
  return {fromEnvironment != nullptr ? fromEnvironment : "", "PULSE_SOURCE names it"};
}

}  // namespace

// One open input: the connection, its record stream, the buffers queued on
// it and those done and waiting to be handed back. Sound the queued buffers
// cannot take waits in the stream; what is left of a fragment that was
// taken in part waits in `carry_`.
class PulseCaptureDevice final : public WaveInDevice {
 public:
  PulseCaptureDevice(EventLoop& loop, PulseMainLoop& mainLoop, WaveInCallback callback, WaveInCounters& counters)
      : loop_(loop), mainLoop_(mainLoop), buffers_(this, std::move(callback)), counters_(counters) {
    carry_.reserve(static_cast<size_t>(HeldFrames) * FrameBytes);
  }

  ~PulseCaptureDevice() override {
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    // The connection's descriptors are closed: no longer watched.
    mainLoop_.Settle();
  }

  // Connects to the server and opens the record stream on the default
  // source (or PULSE_SOURCE's), corked; waits for the server's answers. On
  // a failure `why` says what happened.
  MMRESULT Open(const std::string& source, const OpenInterruption& interruption, OpenFailure& why) {
    const Properties props = ProgramProperties();
    context_ = pa_context_new_with_proplist(mainLoop_.Api(), ProgramName, props.get());
    if (context_ == nullptr) {
      why = {"libpulse could not make a connection to a sound server"};
      return MMSYSERR_NOMEM;
    }
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return ConnectFailed(why);
    const PulseMainLoop::Wait answer = mainLoop_.WaitUntil(
        [this] {
          const pa_context_state_t state = pa_context_get_state(context_);
          return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        AnswerLimit, interruption);
    if (answer != PulseMainLoop::Wait::Done) return WaitFailed(answer, "did not answer", why);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return ConnectFailed(why);
    pa_context_set_state_callback(context_, OnContextState, this);

    stream_ = pa_stream_new_with_proplist(context_, ProgramName, &MeterSampleSpec, nullptr, props.get());
    if (stream_ == nullptr) return StreamFailed(source, why);
    pa_stream_set_state_callback(stream_, OnStreamState, this);
    pa_stream_set_read_callback(stream_, OnReadable, this);
    pa_stream_set_overflow_callback(stream_, OnOverflow, this);
    pa_buffer_attr attr;
    attr.maxlength = HeldFrames * FrameBytes;
    attr.fragsize = FragmentFrames * FrameBytes;
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY)) < 0)
      return StreamFailed(source, why);
    const PulseMainLoop::Wait ready = mainLoop_.WaitUntil(
        [this] {
          const pa_stream_state_t state = pa_stream_get_state(stream_);
          return state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED;
        },
        AnswerLimit, interruption);
    if (ready != PulseMainLoop::Wait::Done) return WaitFailed(ready, "did not open the record stream", why);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return StreamFailed(source, why);
    return MMSYSERR_NOERROR;
  }

  bool Failed() const { return failed_; }
  bool Held() const { return buffers_.Held(); }

  MMRESULT Add(WAVEHDR* pwh) {
    buffers_.Queue(pwh);
    // Sound that waited for a buffer is taken at the loop's next turn.
    if (recording_ && waitingForBuffer_) ScheduleRead();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start() {
    if (failed_) return MMSYSERR_NODRIVER;
    recording_ = true;
    Done(pa_stream_cork(stream_, 0, nullptr, nullptr));
    mainLoop_.Settle();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() {
    if (recording_ && !failed_) {
      Done(pa_stream_cork(stream_, 1, nullptr, nullptr));
      Done(pa_stream_flush(stream_, nullptr, nullptr));
      mainLoop_.Settle();
    }
    recording_ = false;
    carry_.clear();
    buffers_.AllDone();
    ScheduleHandBack();  // after this call has returned
    return MMSYSERR_NOERROR;
  }

  // At the end of a step the loop began: the buffers done in it go back.
  void HandBackAfterStep() {
    if (!handBackAfterStep_) return;
    handBackAfterStep_ = false;
    buffers_.HandBack();  // last: the device may be closed by then
  }

 private:
  static void Done(pa_operation* op) {
    if (op) pa_operation_unref(op);
  }

  // Where libpulse reached for the server, when it says (or PULSE_SERVER
  // does).
  std::string ServerAddress() const {
    const char* server = context_ ? pa_context_get_server(context_) : nullptr;
    if (server == nullptr) server = std::getenv("PULSE_SERVER");
    return server != nullptr ? server : "";
  }
  std::string Server() const {
    const std::string address = ServerAddress();
    return address.empty() ? "the sound server" : "the sound server at " + address;
  }

  // The connection failed. No server listening is nothing there; a server
  // that refused the meter is a failure.
  MMRESULT ConnectFailed(OpenFailure& why) const {
    const int error = pa_context_errno(context_);
    if (error == PA_ERR_CONNECTIONREFUSED) {
      const std::string address = ServerAddress();
      why = {"no sound server answers the PulseAudio protocol" + (address.empty() ? "" : " at " + address) + " (" +
                 pa_strerror(error) + ")",
             true};
      return MMSYSERR_BADDEVICEID;
    }
    why = {Server() + " refused the connection (" + pa_strerror(error) + ")"};
    return MMSYSERR_ERROR;
  }

  MMRESULT WaitFailed(PulseMainLoop::Wait wait, const char* what, OpenFailure& why) const {
    switch (wait) {
      case PulseMainLoop::Wait::TimeUp:
        why = {Server() + " " + what + " within " + AnswerLimitText};
        break;
      case PulseMainLoop::Wait::Interrupted:
        why = {"a close was requested while " + Server() + " was being asked"};
        break;
      default:
        why = {"the wait for " + Server() + " failed (" + std::strerror(errno) + ")"};
        break;
    }
    return MMSYSERR_ERROR;
  }

  // The server would not record for the meter: most often a source that
  // does not exist.
  MMRESULT StreamFailed(const std::string& named, OpenFailure& why) const {
    const int error = pa_context_errno(context_);
    const SourceAsked source = SourceAskedFor(named);
    if (error == PA_ERR_NOENTITY) {
      why = {source.name.empty() ? Server() + " has no default source to record"
                                 : Server() + " has no source named \"" + source.name + "\" (" + source.namedBy +
                                       "; \"pactl list short sources\" lists the sources)"};
      why.noSuchInput = true;
      return MMSYSERR_BADDEVICEID;
    }
    why = {Server() + " would not record " +
           (source.name.empty() ? std::string("its default source") : "the source \"" + source.name + "\"") + " (" +
           pa_strerror(error) + ")"};
    return MMSYSERR_ALLOCATED;
  }

  static void OnContextState(pa_context* c, void* self) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) static_cast<PulseCaptureDevice*>(self)->Fail();
  }
  static void OnStreamState(pa_stream* s, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) static_cast<PulseCaptureDevice*>(self)->Fail();
  }
  static void OnReadable(pa_stream*, size_t bytes, void* self) { static_cast<PulseCaptureDevice*>(self)->Read(bytes); }
  static void OnOverflow(pa_stream*, void* self) { static_cast<PulseCaptureDevice*>(self)->counters_.Overruns++; }

  void ScheduleRead() {
    if (readScheduled_) return;
    readScheduled_ = true;
    loop_.Post([this, alive = buffers_.Alive()] {
      if (alive.expired()) return;
      readScheduled_ = false;
      Read(pa_stream_readable_size(stream_));
      mainLoop_.Settle();
    });
  }

  // Takes what the stream holds (`waiting` bytes, as libpulse counts them)
  // into the queued buffers, front first. Never calls the owner: full
  // buffers are handed back from the loop. Every call into libpulse costs a
  // check of the process id, so no more are made than the sound needs.
  void Read(size_t waiting) {
    if (!recording_ || failed_) return;
    if (waiting == static_cast<size_t>(-1)) waiting = 0;
    counters_.MostFramesHeld = std::max<uint64_t>(counters_.MostFramesHeld, (waiting + carry_.size()) / FrameBytes);
    if (!carry_.empty()) {
      const size_t used = Place(carry_.data(), carry_.size());
      carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(used));
    }
    while (waiting > 0 && buffers_.Queued() && carry_.empty()) {
      const void* data = nullptr;
      size_t n = 0;
      if (pa_stream_peek(stream_, &data, &n) < 0) {
        Fail();
        return;
      }
      if (n == 0) break;
      // No data with a length: a hole in the stream, read as silence.
      const char* bytes = static_cast<const char*>(data);
      const size_t used = Place(bytes, n);
      if (used < n) {
        const size_t keep = std::min(n - used, carry_.capacity());
        if (keep < n - used) counters_.Overruns++;
        if (bytes) {
          carry_.assign(bytes + used, bytes + used + keep);
        } else {
          carry_.assign(keep, 0);
        }
      }
      pa_stream_drop(stream_);
      waiting = n < waiting ? waiting - n : 0;
    }
    // Sound left for want of a buffer is taken when the next one is added.
    const bool left = !carry_.empty() || waiting > 0;
    if (!buffers_.Queued() && left && !waitingForBuffer_) counters_.ArrivedWithNoBuffer++;
    waitingForBuffer_ = !buffers_.Queued() && left;
    if (buffers_.HasDone()) ScheduleHandBack();
  }

  // Copies bytes (or silence, for null) into the queued buffers; returns how
  // many were taken.
  size_t Place(const char* bytes, size_t n) {
    size_t taken = 0;
    while (taken < n && buffers_.Queued()) {
      WAVEHDR* front = buffers_.Front();
      const uint32_t capacity = front->dwBufferLength / FrameBytes * FrameBytes;
      const size_t room = capacity - front->dwBytesRecorded;
      const size_t part = std::min(room, n - taken);
      if (bytes) {
        std::memcpy(front->lpData + front->dwBytesRecorded, bytes + taken, part);
      } else {
        std::memset(front->lpData + front->dwBytesRecorded, 0, part);
      }
      front->dwBytesRecorded += static_cast<uint32_t>(part);
      taken += part;
      if (front->dwBytesRecorded == capacity) {
        buffers_.FrontDone();
        counters_.BuffersFilled++;
      }
    }
    return taken;
  }

  // The server or the stream has gone: hand everything back and refuse more.
  void Fail() {
    if (failed_) return;
    failed_ = true;
    recording_ = false;
    buffers_.AllDone();
    ScheduleHandBack();
  }

  // The owner is called from the loop, never from inside libpulse: it may
  // run a nested loop (a message box) or close this device. Buffers done
  // in a step the loop began go back at the step's end; others (a reset's)
  // at the loop's next turn.
  void ScheduleHandBack() {
    if (mainLoop_.InLoopStep()) {
      handBackAfterStep_ = true;
      return;
    }
    if (handBackScheduled_) return;
    handBackScheduled_ = true;
    loop_.Post([this, alive = buffers_.Alive()] {
      if (alive.expired()) return;
      handBackScheduled_ = false;
      buffers_.HandBack();
    });
  }

  EventLoop& loop_;
  PulseMainLoop& mainLoop_;
  CaptureBuffers buffers_;
  WaveInCounters& counters_;

  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::vector<char> carry_;     // the rest of a fragment the buffers could not take
  bool recording_ = false;
  bool failed_ = false;
  bool readScheduled_ = false;
  bool handBackScheduled_ = false;
  bool handBackAfterStep_ = false;
  bool waitingForBuffer_ = false;  // sound waits in the stream for a buffer
};

template class CaptureWaveIn<PulseCaptureDevice>;

PulseWaveIn::PulseWaveIn(EventLoop& loop, OpenInterruption interruption, std::string source)
    : loop_(loop), mainLoop_(loop), source_(std::move(source)), interruption_(std::move(interruption)) {
  mainLoop_.SetAfterLoopStep([this] { ForEachDevice([](PulseCaptureDevice& device) { device.HandBackAfterStep(); }); });
}

PulseWaveIn::~PulseWaveIn() { CloseAll(); }

MMRESULT PulseWaveIn::waveInOpen(HWAVEIN* phwi, unsigned uDeviceID, const WAVEFORMATEX* pwfx, WaveInCallback callback,
                                 uint32_t fdwOpen) {
  const bool query = fdwOpen & WAVE_FORMAT_QUERY;
  if (fdwOpen & ~(WAVE_FORMAT_QUERY | CALLBACK_WINDOW)) return MMSYSERR_INVALFLAG;
  if (pwfx == nullptr || (!query && (phwi == nullptr || !callback))) return MMSYSERR_INVALPARAM;
  if (uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  // The server converts what the source records to the meter's format.
  if (*pwfx != MeterCaptureFormat) return WAVERR_BADFORMAT;
  if (query) return MMSYSERR_NOERROR;

  auto device = std::make_unique<PulseCaptureDevice>(loop_, mainLoop_, std::move(callback), counters_);
  OpenFailure why;
  if (const MMRESULT r = device->Open(source_, interruption_, why)) return OpenFailed(r, std::move(why));
  *phwi = Insert(std::move(device));
  return MMSYSERR_NOERROR;
}
