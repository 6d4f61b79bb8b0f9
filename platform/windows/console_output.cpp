#include "platform/windows/console_output.h"

#include <windows.h>

#include <array>
#include <cstdio>

namespace {

bool Usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The whole text into the handle: a console takes it as Unicode, a file or
// a pipe as it is, each line ended by CRLF.
bool WriteAll(HANDLE handle, std::string_view text) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
           written == wide.size();
  }
  std::string bytes;
  for (const char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  for (size_t done = 0; done < bytes.size();) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return true;
}

// "2", "0.5".
std::string Seconds(double seconds) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%g", seconds);
  return text.data();
}

}  // namespace

bool WriteToConsole(ConsoleStream stream, std::string_view text) {
  const DWORD which = stream == ConsoleStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  if (const HANDLE given = GetStdHandle(which); Usable(given) && WriteAll(given, text)) return true;

  // The console of the program that started this one, for this write only.
  // Attaching sets the standard handles that were not set; they are put
  // back as they were when the console is let go, so that no handle of a
  // console no longer ours is used later.
  const std::array<DWORD, 3> standard{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::array<HANDLE, 3> before{};
  for (size_t i = 0; i < standard.size(); ++i) before[i] = GetStdHandle(standard[i]);
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  const bool written = console != INVALID_HANDLE_VALUE && WriteAll(console, text);
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  FreeConsole();
  for (size_t i = 0; i < standard.size(); ++i) SetStdHandle(standard[i], before[i]);
  return written;
}

void Tell(ConsoleStream stream, std::string_view text) {
  if (WriteToConsole(stream, text)) return;
  std::string shown(text);
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  MessageBoxA(nullptr, shown.c_str(), "Quorvel", MB_OK | (stream == ConsoleStream::error ? MB_ICONERROR : 0));
}

void ConsoleInputReports::InputLost(wave::MMRESULT code, bool reopened) {
  std::string why;
  switch (code) {
    case wave::MMSYSERR_NOERROR:
      why = "nothing came from it for " + Seconds(silentSeconds_) + " s";
      break;
    case wave::MMSYSERR_BADDEVICEID:
      why = "the device is not there";
      break;
    case wave::MMSYSERR_ALLOCATED:
      why = "the device is in use";
      break;
    case wave::MMSYSERR_NODRIVER:
      why = "the device has gone away";
      break;
    default:
      why = "winmm error " + std::to_string(code);
      break;
  }
  WriteToConsole(ConsoleStream::error, "quorvel: the sound input (" + input_ + ") is lost: " + why +
                                           (reopened ? "; opened again, waiting for sound\n"
                                                     : "; trying again once a second\n"));
}

void ConsoleInputReports::InputBack() {
  WriteToConsole(ConsoleStream::error, "quorvel: the sound input (" + input_ + ") is back\n");
}
