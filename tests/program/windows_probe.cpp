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
//   quorvel_probe console COMMAND-LINE
//                                     runs the program as a command prompt runs a
//                                     windowed program: no standard handles, the
//                                     probe's own console there to attach to; once it
//                                     has ended, prints the console's text (each line
//                                     without its trailing blanks) and ends with the
//                                     program's exit status
//   quorvel_probe detached COMMAND-LINE
//                                     runs the program as Explorer or a shortcut does,
//                                     with no console and no standard handles, and
//                                     ends with its exit status once it has ended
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

// Runs the command line with no standard handles, detached from any console
// (DETACHED_PROCESS: as a windowed program starts), and waits for it. The
// program's exit status, or 127 when it could not be started.
int RunDetached(const std::string& commandLine) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = commandLine;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &process))
    return 127;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 127;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// The text of the console's screen buffer down to its cursor.
std::string ConsoleText() {
  const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return "";
  std::string text;
  for (SHORT row = 0; row < info.dwCursorPosition.Y || (row == info.dwCursorPosition.Y && info.dwCursorPosition.X > 0);
       ++row) {
    std::string line(static_cast<size_t>(info.dwSize.X), ' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(console, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
    line.resize(read);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  CloseHandle(console);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const int arguments = command == "set-text" ? 5 : command == "sys-colour" ? 7 : 3;
  if (argc != arguments && !(command == "sys-colour" && argc == 4)) {
    std::fprintf(stderr, "usage: quorvel_probe texts|box|end-session|close|repaint CAPTION\n"
                         "       quorvel_probe set-text CAPTION OLD NEW\n"
                         "       quorvel_probe sys-colour CAPTION INDEX [R G B]\n"
                         "       quorvel_probe console|detached COMMAND-LINE\n");
    return 2;
  }
  if (command == "detached") return RunDetached(argv[2]);
  if (command == "console") {
    // A console of the probe's own, not the one (if any) it was started in.
    FreeConsole();
    if (!AllocConsole()) return 126;
    // Wide enough that no line of the program's is wrapped.
    SetConsoleScreenBufferSize(GetStdHandle(STD_OUTPUT_HANDLE), COORD{512, 200});
    const int status = RunDetached(argv[2]);
    const std::string text = ConsoleText();
    FreeConsole();
    // Into the standard output the probe was started with.
    std::fputs(text.c_str(), stdout);
    return status;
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
