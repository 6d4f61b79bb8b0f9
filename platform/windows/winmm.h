// winmm's wave input for the Windows layer, beside the meter's own
// wave-input seam (meter/wave_in.h), which has the same names in namespace
// wave. winmm's types and functions stay as they are (::WAVEHDR,
// ::waveInOpen); its constants, which are preprocessor macros and would
// rewrite the meter's names of the same spelling, become typed constants in
// namespace winmm here, and the macros are removed. Include this instead of
// <mmsystem.h>, before or after the meter's headers.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace winmm {

inline constexpr MMRESULT NoError = MMSYSERR_NOERROR;
inline constexpr UINT DataMessage = MM_WIM_DATA;
inline constexpr WORD FormatPcm = WAVE_FORMAT_PCM;
inline constexpr DWORD OpenQuery = WAVE_FORMAT_QUERY;
inline constexpr DWORD OpenNotifyWindow = CALLBACK_WINDOW;
inline constexpr DWORD HeaderDone = WHDR_DONE;
inline constexpr DWORD HeaderPrepared = WHDR_PREPARED;
inline constexpr DWORD HeaderInQueue = WHDR_INQUEUE;

// The results the meter's seam names, for the check that it numbers them
// as winmm does.
inline constexpr MMRESULT Error = MMSYSERR_ERROR;
inline constexpr MMRESULT BadDeviceId = MMSYSERR_BADDEVICEID;
inline constexpr MMRESULT Allocated = MMSYSERR_ALLOCATED;
inline constexpr MMRESULT InvalidHandle = MMSYSERR_INVALHANDLE;
inline constexpr MMRESULT NoDriver = MMSYSERR_NODRIVER;
inline constexpr MMRESULT NoMemory = MMSYSERR_NOMEM;
inline constexpr MMRESULT InvalidFlag = MMSYSERR_INVALFLAG;
inline constexpr MMRESULT InvalidParameter = MMSYSERR_INVALPARAM;
inline constexpr MMRESULT BadFormat = WAVERR_BADFORMAT;
inline constexpr MMRESULT StillPlaying = WAVERR_STILLPLAYING;
inline constexpr MMRESULT Unprepared = WAVERR_UNPREPARED;

}  // namespace winmm

#undef MMSYSERR_NOERROR
#undef MMSYSERR_ERROR
#undef MMSYSERR_BADDEVICEID
#undef MMSYSERR_ALLOCATED
#undef MMSYSERR_INVALHANDLE
#undef MMSYSERR_NODRIVER
#undef MMSYSERR_NOMEM
#undef MMSYSERR_INVALFLAG
#undef MMSYSERR_INVALPARAM
#undef WAVERR_BADFORMAT
#undef WAVERR_STILLPLAYING
#undef WAVERR_UNPREPARED
#undef WAVE_FORMAT_PCM
#undef WAVE_FORMAT_QUERY
#undef CALLBACK_WINDOW
#undef WHDR_DONE
#undef WHDR_PREPARED
#undef WHDR_INQUEUE
