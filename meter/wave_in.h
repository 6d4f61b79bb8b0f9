// The wave-input interface the meter records through: open a device, hand
// it capture buffers, start, reset and close it. Filled buffers, and every
// buffer a reset hands back, come back as notifications on the
// user-interface thread.
//
// It has the shape of the desktop's wave-input API (winmm's waveInOpen,
// WAVEHDR, MMRESULT, MMSYSERR_NOERROR...): the same calls in the same order,
// the same records and the same result numbers, which the meter's error
// boxes carry. The types are the meter's own, in namespace `wave`, and no
// platform header is included: on Windows, platform/windows/winmm_wave_in
// maps them onto winmm; on Linux, AlsaWaveIn and PulseWaveIn
// (platform/linux/sound) realise them. Unit tests put a fake behind the same
// calls.
//
// The namespace keeps winmm's own types and functions of the same names
// apart. winmm's constants, though, are preprocessor macros, which no
// namespace stops: the Windows layer takes winmm through
// platform/windows/winmm.h, which turns them into typed constants of
// namespace `winmm` and removes the macros, so that a file can name both.
#pragma once

#include <cstdint>
#include <functional>

#ifdef MMSYSERR_NOERROR
#error "winmm's macros would rewrite the names below: include platform/windows/winmm.h instead of mmsystem.h"
#endif

namespace wave {

using MMRESULT = uint32_t;

// Result numbers, as winmm numbers them.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;        // any other failure
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;  // no such device
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;    // the device is busy
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;  // not an open device
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;     // the device has gone away
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;     // the device cannot record this format
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;  // the buffer (or a buffer) is still queued
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;    // the buffer was not prepared

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Flags of waveInOpen.
inline constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;  // only ask whether the format can be recorded
inline constexpr uint32_t CALLBACK_WINDOW = 0x10000;   // notify through the user-interface thread

// Flags of a header's dwFlags.
inline constexpr uint32_t WHDR_DONE = 0x01;      // the device is done with the buffer
inline constexpr uint32_t WHDR_PREPARED = 0x02;  // prepared, not yet unprepared
inline constexpr uint32_t WHDR_INQUEUE = 0x10;   // queued on a device

struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
  friend bool operator==(const WAVEFORMATEX&, const WAVEFORMATEX&) = default;
};

// The one format the meter records: 48 000 frames per second, 16-bit
// signed, two channels. The Linux inputs record this one only.
inline constexpr WAVEFORMATEX MeterCaptureFormat{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};

// A capture buffer's header. lpData, dwBufferLength, dwUser and dwLoops are
// the caller's; dwBytesRecorded and dwFlags are written by the device while
// the buffer is prepared; lpNext and reserved belong to the device.
struct WAVEHDR {
  char* lpData;
  uint32_t dwBufferLength;
  uint32_t dwBytesRecorded;
  uintptr_t dwUser;
  uint32_t dwFlags;
  uint32_t dwLoops;
  WAVEHDR* lpNext;
  uintptr_t reserved;
};

// An open input device; only the interface that opened it looks inside.
struct WaveInDevice {
  virtual ~WaveInDevice() = default;
};
using HWAVEIN = WaveInDevice*;

// Called on the user-interface thread for each buffer the device is done
// with, in the order the buffers were added, never within a call of the
// interface. The buffer then belongs to the caller again.
using WaveInCallback = std::function<void(HWAVEIN, WAVEHDR*)>;

class WaveInInterface {
 public:
  virtual ~WaveInInterface() = default;

  // With WAVE_FORMAT_QUERY: phwi may be null and nothing is opened; the
  // result says whether device uDeviceID can record the format (32 if not).
  // Otherwise opens the device, writes its handle into *phwi and from then
  // on delivers buffers to callback.
  virtual MMRESULT waveInOpen(HWAVEIN* phwi, unsigned uDeviceID, const WAVEFORMATEX* pwfx,
                              WaveInCallback callback, uint32_t fdwOpen) = 0;
  virtual MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) = 0;
  virtual MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) = 0;
  // Queues a prepared buffer; its dwBytesRecorded starts again at 0.
  virtual MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) = 0;
  virtual MMRESULT waveInStart(HWAVEIN hwi) = 0;
  // Stops recording and hands back every queued buffer, filled or not, as
  // notifications that run after this call has returned.
  virtual MMRESULT waveInReset(HWAVEIN hwi) = 0;
  // Fails with WAVERR_STILLPLAYING while buffers are queued.
  virtual MMRESULT waveInClose(HWAVEIN hwi) = 0;
};

}  // namespace wave
