// Driving the real meter program as a user would: it runs on the test X
// server under openbox with the test sound server, each run with a settings
// folder of its own; xdotool, xprop and wmctrl act on its windows, and the
// screen is read back from the X server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "face/canvas.h"

using namespace std::chrono_literals;

// Runs a shell command; returns its exit status and standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult Shell(const std::string& command);

// Polls cond every 20 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& cond,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// A temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The window's place on the screen and its size (of the client window,
// without a window manager's frame).
std::optional<WindowGeometry> GeometryOf(const std::string& window);
// The window ids whose name matches the regular expression, visible ones only.
std::vector<std::string> FindWindows(const std::string& nameRegex);
// The atoms of the window's _NET_WM_STATE, as xprop prints them.
std::string NetWmState(const std::string& window);

// Pixels of the screen, read from the X server.
class ScreenReader {
 public:
  ScreenReader();
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;
  // The colour numbers of the rectangle, row by row.
  std::vector<ColourNumber> Grab(int x, int y, int width, int height);
  ColourNumber Pixel(int x, int y);

 private:
  void* display_;
};

// A stereo 16-bit 48 kHz sine file and a player feeding it to the sound
// server until destroyed.
std::filesystem::path WriteTone(const std::filesystem::path& file, double hz, double amplitudeA,
                                double amplitudeB, double seconds);
class Player {
 public:
  // Into the default sink, or the named one.
  explicit Player(const std::filesystem::path& file, const std::string& sink = "");
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

 private:
  pid_t pid_;
};

// The range of needle readings the analyser gives for a steady part of a
// recording (after the first second), for the left and the right dial.
struct ReadingRange {
  int leftMin = 0, leftMax = 0, rightMin = 0, rightMax = 0;
};
ReadingRange AnalyserReadings(const std::filesystem::path& file, const std::string& calibration,
                              bool ms = false);

// The program under test: the Linux build (or the Linux program that
// QUORVEL_LINUX_PROGRAM names, with QUORVEL_ANALYSE_PROGRAM the analyser),
// or a Windows exe under Wine when QUORVEL_WINDOWS_PROGRAM names it (the
// tests' environment then also holds the Wine prefix, and
// QUORVEL_WINDOWS_PROBE the probe).
bool TestingWindowsProgram();
// The Linux meter program under test, to run as a command.
std::string LinuxProgram();
// The meter window's name on the screen: its taskbar text "PPM" on Linux,
// its caption " PPM" on Windows.
std::string MeterWindowRegex();
// Windows program only: runs quorvel_probe (tests/program/windows_probe.cpp)
// with a command, a window caption and the command's further arguments.
CommandResult Probe(const std::string& command, const std::string& caption,
                    const std::vector<std::string>& more = {});

// The meter program with a settings folder of its own (on Windows the
// settings are the registry's, shared by every run in the test's prefix).
// How the program is started beyond its environment.
struct MeterLaunch {
  // Its standard error goes into this file ("": the test's own; both
  // programs: under Wine the Windows program's standard error is the one
  // wine was started with).
  std::filesystem::path errorOutput;
  // SIGTERM, SIGINT and SIGHUP blocked at the start, as a parent may leave
  // them: one sent at once waits for the program to unblock it.
  bool closeSignalsBlocked = false;
  // The words of its command line after the program's name (both programs).
  std::vector<std::string> arguments = {};
  // Words before the program's name: a program that runs it, such as
  // pw-jack (Linux program only).
  std::vector<std::string> launcher = {};
};

class MeterSession {
 public:
  // configHome: the XDG_CONFIG_HOME the program runs with; extraEnv:
  // "NAME=value" settings added to its environment (Linux program only);
  // scale: the screen scale the program is expected to draw at (face/scale.h:
  // its window and face that many times the layout's size).
  explicit MeterSession(const std::filesystem::path& configHome, const std::vector<std::string>& extraEnv = {},
                        int scale = 1, const MeterLaunch& launch = {});
  // Ends a program still running (a failed test) without waiting for it.
  ~MeterSession();
  MeterSession(const MeterSession&) = delete;
  MeterSession& operator=(const MeterSession&) = delete;

  pid_t Pid() const { return pid_; }
  // The meter window once it has been mapped and its face painted; empty
  // when that does not happen in time.
  bool WaitForFace();
  const std::string& Window() const { return window_; }
  WindowGeometry Geometry() const;
  int Scale() const { return scale_; }
  // The screen position of a point of the meter window's client area, in
  // the layout's 96-dpi coordinates (multiplied by the scale, with the
  // border).
  int ClientX(int x) const { return Geometry().x + (2 + x) * scale_; }
  int ClientY(int y) const { return Geometry().y + (2 + y) * scale_; }

  // The exit status once the program has ended, or nothing after the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  bool Running();

 private:
  pid_t pid_ = -1;
  int scale_ = 1;
  std::string window_;
  std::optional<int> status_;
};

// The settings file of a settings folder, and its text ("" when missing).
std::filesystem::path SettingsFile(const std::filesystem::path& configHome);
std::string ReadFile(const std::filesystem::path& file);
// The stored settings as registry export text, one value a line, LF line
// ends ("" when nothing is stored): the settings file's text on Linux, the
// registry key exported by regedit on Windows.
std::string StoredSettings(const std::filesystem::path& configHome);
// Whether that text holds this value line (as "\"cal\"=\"-12\"") whole.
bool HasValue(const std::string& stored, const std::string& line);
// The stored settings once they hold this value line, or as they are after
// 5 s. The meter stores an OK's choices after the dialog has gone and the
// window has changed, so what the screen shows comes before the store.
std::string StoredSettingsOnceTheyHold(const std::filesystem::path& configHome, const std::string& line);
// Stores exactly these values (REGEDIT4 value lines), nothing else.
void WriteSettings(const std::filesystem::path& configHome, const std::string& values);
// Removes every stored setting.
void ForgetSettings(const std::filesystem::path& configHome);

// The needle reading whose drawn needle best fits the white pixels of a
// dial's needle in the screenshot: client is the client area's pixels
// (458 wide times the scale), pivot the dial's pivot in the layout's
// coordinates; the dial's geometry is taken at the scale.
int NeedleReadingOnScreen(const std::vector<ColourNumber>& client, int clientWidth, Point pivot, int scale = 1);
