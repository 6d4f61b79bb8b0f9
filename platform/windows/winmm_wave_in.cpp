/*
 * Serves the meter's wave-input seam with winmm. Each open device gets a Device object, and that
 * object's address is the handle the meter holds. Each meter header that is prepared gets a winmm
 * header of its own, and flags and byte counts are copied back after every winmm call. winmm
 * reports filled buffers as MM_WIM_DATA messages to window_; Deliver matches the device and header
 * in each message and hands the buffer to the device's callback. The meter opens, prepares, adds
 * and starts, then resets, unprepares and closes.
 */
#include "platform/windows/winmm_wave_in.h"

#include <utility>

namespace {

// The meter's seam numbers its results as winmm does: a result passes
// through unchanged, also one the seam has no name for.
static_assert(wave::MMSYSERR_NOERROR == winmm::NoError && wave::MMSYSERR_ERROR == winmm::Error &&
              wave::MMSYSERR_BADDEVICEID == winmm::BadDeviceId && wave::MMSYSERR_ALLOCATED == winmm::Allocated &&
              wave::MMSYSERR_INVALHANDLE == winmm::InvalidHandle && wave::MMSYSERR_NODRIVER == winmm::NoDriver &&
              wave::MMSYSERR_NOMEM == winmm::NoMemory && wave::MMSYSERR_INVALFLAG == winmm::InvalidFlag &&
              wave::MMSYSERR_INVALPARAM == winmm::InvalidParameter && wave::WAVERR_BADFORMAT == winmm::BadFormat &&
              wave::WAVERR_STILLPLAYING == winmm::StillPlaying && wave::WAVERR_UNPREPARED == winmm::Unprepared);

// The cast keeps the number as it is, which the static_assert above makes correct for every named
// result.
wave::MMRESULT Result(MMRESULT winmmResult) { return static_cast<wave::MMRESULT>(winmmResult); }

::WAVEFORMATEX WinmmFormat(const wave::WAVEFORMATEX& f) {
  ::WAVEFORMATEX w{};
  // Only the PCM tag is mapped by name; any other tag passes through as its number.
  w.wFormatTag = f.wFormatTag == wave::WAVE_FORMAT_PCM ? winmm::FormatPcm : f.wFormatTag;
  w.nChannels = f.nChannels;
  w.nSamplesPerSec = f.nSamplesPerSec;
  w.nAvgBytesPerSec = f.nAvgBytesPerSec;
  w.nBlockAlign = f.nBlockAlign;
  w.wBitsPerSample = f.wBitsPerSample;
  w.cbSize = 0;  // no extra bytes follow the meter's format
  return w;
}

// What winmm wrote into its header, copied to the meter's.
void CopyBack(const ::WAVEHDR& from, wave::WAVEHDR& to) {
  to.dwBytesRecorded = from.dwBytesRecorded;
  // The meter header's other flag bits are kept; only these three are replaced with winmm's state.
  uint32_t flags = to.dwFlags & ~(wave::WHDR_DONE | wave::WHDR_PREPARED | wave::WHDR_INQUEUE);
  if (from.dwFlags & winmm::HeaderDone) flags |= wave::WHDR_DONE;
  if (from.dwFlags & winmm::HeaderPrepared) flags |= wave::WHDR_PREPARED;
  if (from.dwFlags & winmm::HeaderInQueue) flags |= wave::WHDR_INQUEUE;
  to.dwFlags = flags;
}

// The size given must cover at least the meter's header.
bool ValidHeader(const wave::WAVEHDR* pwh, unsigned cbwh) { return pwh != nullptr && cbwh >= sizeof(wave::WAVEHDR); }

}  // namespace

// An open winmm device, the callback its buffers go to, and the winmm header
// of each meter buffer prepared on it.
class WinmmWaveIn::Device final : public wave::WaveInDevice {
 public:
  HWAVEIN handle = nullptr;
  wave::WaveInCallback callback;
  // Keyed by the meter's header; each winmm header sits on the heap, so its address stays the same
  // while winmm holds it in the queue.
  std::map<wave::WAVEHDR*, std::unique_ptr<::WAVEHDR>> headers;

  ::WAVEHDR* HeaderOf(wave::WAVEHDR* pwh) {
    auto it = headers.find(pwh);
    return it == headers.end() ? nullptr : it->second.get();
  }
};

WinmmWaveIn::WinmmWaveIn(InputChoice device) : device_(std::move(device)) {}

std::optional<unsigned> WinmmWaveIn::WinmmDevice(unsigned uDeviceID) const {
  // Any nonzero id goes to winmm as it is; 0 means the input chosen now, which may be none.
  if (uDeviceID != 0) return uDeviceID;
  return device_.DeviceNow();
}

WinmmWaveIn::~WinmmWaveIn() { CloseAll(); }

// For each device, a reset first returns its queued buffers, then every header is unprepared and
// the device is closed; the results are not checked.
void WinmmWaveIn::CloseAll() {
  for (auto& [id, device] : devices_) {
    ::waveInReset(device->handle);
    for (auto& [meterHeader, header] : device->headers)
      ::waveInUnprepareHeader(device->handle, header.get(), sizeof(::WAVEHDR));
    ::waveInClose(device->handle);
  }
  devices_.clear();
}

WinmmWaveIn::Device* WinmmWaveIn::Find(wave::HWAVEIN hwi) {
  auto it = devices_.find(hwi);
  return it == devices_.end() ? nullptr : it->second.get();
}

wave::MMRESULT WinmmWaveIn::waveInOpen(wave::HWAVEIN* phwi, unsigned uDeviceID, const wave::WAVEFORMATEX* pwfx,
                                       wave::WaveInCallback callback, uint32_t fdwOpen) {
  // Any flag other than a format query or a window callback is refused.
  if (fdwOpen & ~(wave::WAVE_FORMAT_QUERY | wave::CALLBACK_WINDOW)) return wave::MMSYSERR_INVALFLAG;
  if (pwfx == nullptr) return wave::MMSYSERR_INVALPARAM;
  const ::WAVEFORMATEX format = WinmmFormat(*pwfx);
  const std::optional<unsigned> winmmDevice = WinmmDevice(uDeviceID);
  if (!winmmDevice) return wave::MMSYSERR_BADDEVICEID;
  // A query only tests the format on the device; it needs no handle and no callback.
  if (fdwOpen & wave::WAVE_FORMAT_QUERY)
    return Result(::waveInOpen(nullptr, *winmmDevice, &format, 0, 0, winmm::OpenQuery));
  if (phwi == nullptr || !callback) return wave::MMSYSERR_INVALPARAM;

  auto device = std::make_unique<Device>();
  // winmm posts its notices as messages to the window in window_, so that window must be set
  // before any open.
  const MMRESULT opened = ::waveInOpen(&device->handle, *winmmDevice, &format, reinterpret_cast<DWORD_PTR>(window_),
                                       0, winmm::OpenNotifyWindow);
  // On failure the Device is freed and *phwi is left unchanged.
  if (opened != winmm::NoError) return Result(opened);
  device->callback = std::move(callback);
  *phwi = device.get();
  // The handle stays valid until a successful waveInClose, or CloseAll, removes the entry.
  devices_.emplace(*phwi, std::move(device));
  return wave::MMSYSERR_NOERROR;
}

wave::MMRESULT WinmmWaveIn::waveInPrepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) {
  Device* device = Find(hwi);
  if (device == nullptr) return wave::MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pwh, cbwh)) return wave::MMSYSERR_INVALPARAM;
  ::WAVEHDR* header = device->HeaderOf(pwh);
  // A header prepared again reuses the winmm header made for it the first time.
  const bool fresh = header == nullptr;
  if (fresh) {
    auto made = std::make_unique<::WAVEHDR>();
    made->lpData = pwh->lpData;
    made->dwBufferLength = pwh->dwBufferLength;
    header = made.get();
    device->headers.emplace(pwh, std::move(made));
  }
  const MMRESULT prepared = ::waveInPrepareHeader(device->handle, header, sizeof(::WAVEHDR));
  CopyBack(*header, *pwh);
  // A first prepare that fails leaves no entry behind, so a later add answers WAVERR_UNPREPARED.
  if (prepared != winmm::NoError && fresh) device->headers.erase(pwh);
  return Result(prepared);
}

wave::MMRESULT WinmmWaveIn::waveInUnprepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) {
  Device* device = Find(hwi);
  if (device == nullptr) return wave::MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pwh, cbwh)) return wave::MMSYSERR_INVALPARAM;
  ::WAVEHDR* header = device->HeaderOf(pwh);
  // Never prepared here: there is nothing to undo, as with winmm.
  if (header == nullptr) {
    pwh->dwFlags &= ~wave::WHDR_PREPARED;
    return wave::MMSYSERR_NOERROR;
  }
  const MMRESULT unprepared = ::waveInUnprepareHeader(device->handle, header, sizeof(::WAVEHDR));
  CopyBack(*header, *pwh);
  // When winmm refuses, for example while the buffer is still queued, the entry stays so the
  // unprepare can be tried again.
  if (unprepared == winmm::NoError) device->headers.erase(pwh);
  return Result(unprepared);
}

wave::MMRESULT WinmmWaveIn::waveInAddBuffer(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) {
  Device* device = Find(hwi);
  if (device == nullptr) return wave::MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pwh, cbwh)) return wave::MMSYSERR_INVALPARAM;
  ::WAVEHDR* header = device->HeaderOf(pwh);
  // A header not prepared on this device is refused here, without calling winmm.
  if (header == nullptr) return wave::WAVERR_UNPREPARED;
  const MMRESULT added = ::waveInAddBuffer(device->handle, header, sizeof(::WAVEHDR));
  CopyBack(*header, *pwh);
  return Result(added);
}

wave::MMRESULT WinmmWaveIn::waveInStart(wave::HWAVEIN hwi) {
  Device* device = Find(hwi);
  return device == nullptr ? wave::MMSYSERR_INVALHANDLE : Result(::waveInStart(device->handle));
}

wave::MMRESULT WinmmWaveIn::waveInReset(wave::HWAVEIN hwi) {
  Device* device = Find(hwi);
  return device == nullptr ? wave::MMSYSERR_INVALHANDLE : Result(::waveInReset(device->handle));
}

wave::MMRESULT WinmmWaveIn::waveInClose(wave::HWAVEIN hwi) {
  Device* device = Find(hwi);
  if (device == nullptr) return wave::MMSYSERR_INVALHANDLE;
  const MMRESULT closed = ::waveInClose(device->handle);
  // When winmm refuses to close, the Device stays, and so does the meter's handle.
  if (closed == winmm::NoError) devices_.erase(hwi);
  return Result(closed);
}

// wParam carries the winmm device and lParam the filled winmm header. A message whose device or
// header is not found, for example after a close, is dropped.
void WinmmWaveIn::Deliver(WPARAM wParam, LPARAM lParam) {
  const auto winmmDevice = reinterpret_cast<HWAVEIN>(wParam);
  const auto* header = reinterpret_cast<const ::WAVEHDR*>(lParam);
  for (auto& [id, device] : devices_) {
    if (device->handle != winmmDevice) continue;
    for (auto& [meterHeader, winmmHeader] : device->headers) {
      if (winmmHeader.get() != header) continue;
      CopyBack(*header, *meterHeader);
      // The callback may run a nested loop or close the device; it is
      // copied so that it outlives whatever happens meanwhile.
      const wave::WaveInCallback callback = device->callback;
      // The meter sees its own handle and header. Returning right after the call avoids stepping
      // on through maps the callback may have changed.
      callback(id, meterHeader);
      return;
    }
    // The device matched but the header did not: no other device can own it, so the search ends.
    return;
  }
}
