// Reads and pokes the Windows meter's windows from inside the same Wine
// desktop, for the end-to-end tests of the Windows build:
//   quorvel_probe texts CAPTION       each visible child control of the top-level
//                                     window with that caption: class, text, checked
//   quorvel_probe box CAPTION         the text of the message box with that caption
//   quorvel_probe end-session CAPTION asks the window, as the system does at log-off,
//                                     whether the session may end; prints its answer
//   quorvel_probe close CAPTION       posts WM_CLOSE to the window, as a program that
//                                     closes another does (the window may be hidden)
//   quorvel_probe repaint CAPTION     marks the whole window as to be painted again, as
//                                     the system does where a window moved away from it
//                                     (Wine repairs such a place from its own copy)
//   quorvel_probe set-text CAPTION OLD NEW
//                                     sets the text of the window's visible child
//                                     control that shows OLD to NEW
//   quorvel_probe sys-colour CAPTION INDEX [R G B]
//                                     prints the desktop's system colour INDEX (a COLOR_
//                                     number) as "R G B", then sets it to R G B when
//                                     given, as a change of scheme does (CAPTION is not
//                                     looked for)
// Exit status 1 when no such window (or control) is there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// A control's own text: asked of the control (an edit field of another
// process keeps its text to itself, and GetWindowText gives "").
std::string ControlTextOf(HWND control) {
  char text[512] = {};
  SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  if (!IsWindowVisible(control)) return TRUE;
  char className[64] = {};
  GetClassNameA(control, className, sizeof className);
  const LRESULT checked = SendMessageA(control, BM_GETCHECK, 0, 0);
  std::printf("%s|%s|%s\n", className, ControlTextOf(control).c_str(),
              std::string(className) == "Button" && checked == BST_CHECKED ? "checked" : "");
  return TRUE;
}

struct ControlSearch {
  std::string text;
  HWND found = nullptr;
};

BOOL CALLBACK FindControlByText(HWND control, LPARAM search) {
  auto* s = reinterpret_cast<ControlSearch*>(search);
  if (!IsWindowVisible(control) || TextOf(control) != s->text) return TRUE;
  s->found = control;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const int arguments = command == "set-text" ? 5 : command == "sys-colour" ? 7 : 3;
  if (argc != arguments && !(command == "sys-colour" && argc == 4)) {
    std::fprintf(stderr, "usage: quorvel_probe texts|box|end-session|close|repaint CAPTION\n"
                         "       quorvel_probe set-text CAPTION OLD NEW\n"
                         "       quorvel_probe sys-colour CAPTION INDEX [R G B]\n");
    return 2;
  }
  HWND window = FindWindowA(nullptr, argv[2]);
  if (window == nullptr && command != "sys-colour") return 1;
  if (command == "texts") {
    EnumChildWindows(window, PrintControl, 0);
  } else if (command == "box") {
    // A message box shows its text in the static control 0xFFFF.
    std::printf("%s\n", TextOf(GetDlgItem(window, 0xFFFF)).c_str());
  } else if (command == "end-session") {
    const LRESULT answer = SendMessageA(window, WM_QUERYENDSESSION, 0, 0);
    std::printf("%s\n", answer ? "yes" : "no");
  } else if (command == "close") {
    PostMessageA(window, WM_CLOSE, 0, 0);
  } else if (command == "repaint") {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  } else if (command == "set-text") {
    ControlSearch search{argv[3]};
    EnumChildWindows(window, FindControlByText, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return 1;
    SendMessageA(search.found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
  } else if (command == "sys-colour") {
    const int index = std::atoi(argv[3]);
    const COLORREF now = GetSysColor(index);
    std::printf("%d %d %d\n", GetRValue(now), GetGValue(now), GetBValue(now));
    if (argc == 7) {
      const COLORREF colour = RGB(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
      if (!SetSysColors(1, &index, &colour)) return 1;
    }
  } else {
    return 2;
  }
  return 0;
}
