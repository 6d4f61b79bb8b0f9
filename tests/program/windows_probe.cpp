// Reads and pokes the Windows meter's windows from inside the same Wine
// desktop, for the end-to-end tests of the Windows build:
//   quorvel_probe texts CAPTION       each visible child control of the top-level
//                                     window with that caption: class, text, checked
//   quorvel_probe box CAPTION         the text of the message box with that caption
//   quorvel_probe end-session CAPTION asks the window, as the system does at log-off,
//                                     whether the session may end; prints its answer
// Exit status 1 when no such window is there.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  if (!IsWindowVisible(control)) return TRUE;
  char className[64] = {};
  GetClassNameA(control, className, sizeof className);
  const LRESULT checked = SendMessageA(control, BM_GETCHECK, 0, 0);
  std::printf("%s|%s|%s\n", className, TextOf(control).c_str(),
              std::string(className) == "Button" && checked == BST_CHECKED ? "checked" : "");
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorvel_probe texts|box|end-session CAPTION\n");
    return 2;
  }
  const std::string command = argv[1];
  HWND window = FindWindowA(nullptr, argv[2]);
  if (window == nullptr) return 1;
  if (command == "texts") {
    EnumChildWindows(window, PrintControl, 0);
  } else if (command == "box") {
    // A message box shows its text in the static control 0xFFFF.
    std::printf("%s\n", TextOf(GetDlgItem(window, 0xFFFF)).c_str());
  } else if (command == "end-session") {
    const LRESULT answer = SendMessageA(window, WM_QUERYENDSESSION, 0, 0);
    std::printf("%s\n", answer ? "yes" : "no");
  } else {
    return 2;
  }
  return 0;
}
