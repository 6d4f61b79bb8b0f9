#include "platform/windows/win32_desktop.h"

#include <cstdio>
#include <string>

namespace {

// The message boxes of this thread that are up: dialogs of the system's
// class whose owner is ours.
BOOL CALLBACK EndOneBox(HWND window, LPARAM) {
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (std::string(className) == "#32770" && IsWindowVisible(window)) PostMessageA(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}

}  // namespace

void Win32Desktop::ShowMessageBox(std::string_view caption, std::string_view text) {
  const HWND owner = owner_ != nullptr && IsWindowVisible(owner_) ? owner_ : nullptr;
  ++boxesShown_;
  MessageBoxA(owner, std::string(text).c_str(), std::string(caption).c_str(), MB_OK | MB_SETFOREGROUND);
  --boxesShown_;
}

void Win32Desktop::EndMessageBoxes() {
  if (boxesShown_ > 0) EnumThreadWindows(GetCurrentThreadId(), EndOneBox, 0);
}

void Win32Desktop::RequestEnd() {
  // The loop that runs the handler looks at the flag as soon as it returns.
  endRequested_ = true;
}

void Win32Desktop::EndProgram(int status) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(status));
}

void Win32Desktop::Run() {
  MSG msg;
  while (!endRequested_ && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
