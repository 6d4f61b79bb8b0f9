/*
 * Helpers that run the meter program end to end and observe it from outside. Child processes start
 * through posix_spawnp with a composed environment, and shell commands run through popen with
 * their output collected. The X server is queried through xwininfo, xdotool and xprop, or read
 * directly with XGetImage. MeterSession starts either the Linux build or a Windows exe under wine,
 * finds its single window, and waits until a frame pixel shows the face painted. Stored settings
 * are read and written as REGEDIT4 text: as a file in the settings folder on Linux, or in the
 * registry through wine regedit. NeedleReadingOnScreen turns a client-area screenshot back into a
 * needle reading by matching the mean angle of its white pixels.
 */
#include "tests/program/meter_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "face/dial_geometry.h"
#include "face/meter_face.h"

extern char** environ;

namespace {

// Starts argv with the environment plus the given settings, returns its pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const MeterLaunch& launch = {}) {
  std::vector<std::string> env;
  // Copies the parent's environment except entries whose name, including the '=', matches the
  // start of one of extraEnv's settings. Those settings are appended afterwards, so
  // XDG_CONFIG_HOME=... replaces an inherited XDG_CONFIG_HOME instead of appearing twice.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : extraEnv) {
      if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard error is redirected, and the file is truncated. Standard input and output are
  // inherited.
  if (!launch.errorOutput.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, launch.errorOutput.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The mask is set in the child only; the test process keeps its own.
  if (launch.closeSignalsBlocked) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, signo);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // A start failure that posix_spawnp reports throws instead of returning a pid.
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// The Linux programs under test: the build's own, or those the environment
// names (QUORVEL_LINUX_PROGRAM, QUORVEL_ANALYSE_PROGRAM: the installed
// /usr/bin/quorvel and /usr/bin/quorvel-analyse in the package tests).
std::string ProgramFromEnvironment(const char* variable, const char* built) {
  const char* named = std::getenv(variable);
  // An unset variable and an empty one both fall back to the build's program.
  return named != nullptr && *named != '\0' ? named : built;
}

// At the scale: the pivot is the scaled one.
double NeedleAngleOfReading(int u, Point pivot, int scale) {
  const Point tip = DialPoint(DialAngle(u), NeedleRadius * scale, pivot);
  // Measures the angle clockwise from straight up, with screen y growing downward.
  // NeedleReadingOnScreen uses the same convention for each pixel, so the two angles compare
  // directly.
  return std::atan2(tip.x - pivot.x, pivot.y - tip.y);
}

}  // namespace

bool TestingWindowsProgram() {
  const char* exe = std::getenv("QUORVEL_WINDOWS_PROGRAM");
  return exe != nullptr && *exe != '\0';
}

std::string LinuxProgram() { return ProgramFromEnvironment("QUORVEL_LINUX_PROGRAM", QUORVEL_PROGRAM); }

std::string MeterWindowRegex() { return TestingWindowsProgram() ? "^ PPM$" : "^PPM$"; }

CommandResult Probe(const std::string& command, const std::string& caption, const std::vector<std::string>& more) {
  const char* probe = std::getenv("QUORVEL_WINDOWS_PROBE");
  if (probe == nullptr) throw std::runtime_error("QUORVEL_WINDOWS_PROBE is not set");
  std::string line = std::string("wine '") + probe + "' " + command + " '" + caption + "'";
  for (const std::string& arg : more) line += " '" + arg + "'";
  CommandResult r = Shell(line);
  // Wine's console writes CRLF.
  std::erase(r.output, '\r');
  return r;
}

CommandResult Shell(const std::string& command) {
  CommandResult result;
  // The command's standard error is discarded; only standard output is collected.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal gives status -1, and so does a pipe that could not be opened,
  // since result keeps its default.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is checked before any sleep, so one that already holds returns true at once.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-shell.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // First gives the owner full rights on the folder itself, so that a folder left without them can
  // still be emptied. Errors go into ec, so the destructor does not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::optional<WindowGeometry> GeometryOf(const std::string& window) {
  // xwininfo gives the client window's own place on the screen, also for a
  // window in a window manager's frame.
  const CommandResult r = Shell("xwininfo -id " + window);
  if (r.status != 0) return std::nullopt;
  WindowGeometry g;
  // Counts the keys matched. Any count other than four, for example when a key is missing from the
  // output, gives no geometry.
  int found = 0;
  std::istringstream lines(r.output);
  std::string line;
  auto take = [&](const std::string& key, int& value) {
    const auto at = line.find(key);
    if (at == std::string::npos) return;
    value = std::atoi(line.c_str() + at + key.size());
    ++found;
  };
  while (std::getline(lines, line)) {
    take("Absolute upper-left X:", g.x);
    take("Absolute upper-left Y:", g.y);
    take("Width:", g.width);
    take("Height:", g.height);
  }
  if (found != 4) return std::nullopt;
  return g;
}

std::vector<std::string> FindWindows(const std::string& nameRegex) {
  // xdotool prints one id per line; an empty or failed search gives an empty list.
  const CommandResult r = Shell("xdotool search --onlyvisible --name '" + nameRegex + "'");
  std::vector<std::string> ids;
  std::istringstream lines(r.output);
  std::string id;
  while (lines >> id) ids.push_back(id);
  return ids;
}

std::string NetWmState(const std::string& window) {
  return Shell("xprop -id " + window + " _NET_WM_STATE").output;
}

ScreenReader::ScreenReader() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("cannot open the X display");
}

ScreenReader::~ScreenReader() { XCloseDisplay(static_cast<Display*>(display_)); }

std::vector<ColourNumber> ScreenReader::Grab(int x, int y, int width, int height) {
  Display* d = static_cast<Display*>(display_);
  // Reads from the root window, so the rectangle is in screen coordinates and holds whatever is
  // drawn on top there.
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  std::vector<ColourNumber> pixels;
  pixels.reserve(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      // Takes red, green and blue from bits 16 to 23, 8 to 15 and 0 to 7 of the pixel value.
      // Pixels are pushed row by row, so (col, row) lands at row * width + col, the indexing
      // NeedleReadingOnScreen relies on.
      pixels.push_back(RGBColor((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff));
    }
  }
  XDestroyImage(image);
  return pixels;
}

ColourNumber ScreenReader::Pixel(int x, int y) { return Grab(x, y, 1, 1)[0]; }

std::filesystem::path WriteTone(const std::filesystem::path& file, double hz, double amplitudeA,
                                double amplitudeB, double seconds) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!sf) throw std::runtime_error("cannot write " + file.string());
  // At 48000 frames a second, 2 seconds give 96000 frames and 192000 interleaved samples, left
  // then right.
  const long frames = std::lround(seconds * 48000);
  std::vector<short> samples(static_cast<size_t>(frames) * 2);
  for (long k = 0; k < frames; ++k) {
    const double s = std::sin(2 * M_PI * hz * k / 48000.0);
    // Amplitudes are in 16-bit sample units, so an amplitude of 16384 peaks at about half of full
    // scale.
    samples[2 * k] = static_cast<short>(std::lround(amplitudeA * s));
    samples[2 * k + 1] = static_cast<short>(std::lround(amplitudeB * s));
  }
  sf_writef_short(sf, samples.data(), frames);
  sf_close(sf);
  return file;
}

Player::Player(const std::filesystem::path& file, const std::string& sink)
    : pid_(Spawn(sink.empty() ? std::vector<std::string>{"paplay", file.string()}
                              : std::vector<std::string>{"paplay", "--device=" + sink, file.string()},
                 {})) {}

Player::~Player() {
  // Waits for paplay after SIGTERM so the child is reaped when the Player goes.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

ReadingRange AnalyserReadings(const std::filesystem::path& file, const std::string& calibration,
                              bool ms) {
  const CommandResult r = Shell(ProgramFromEnvironment("QUORVEL_ANALYSE_PROGRAM", QUORVEL_ANALYSE) +
                              (ms ? " --ms" : "") + " --cal '" +
                              calibration + "' '" + file.string() + "'");
  if (r.status != 0) throw std::runtime_error("the analyser failed on " + file.string());
  // Minimums start above any reading from 0 to 255 and maximums below it. A recording with no
  // qualifying rows therefore leaves each minimum above its maximum.
  ReadingRange range{256, -1, 256, -1};
  std::istringstream lines(r.output);
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    // Only lines starting with eight comma-separated integers count. The left and right readings
    // are the seventh and eighth columns.
    long column[8];
    if (std::sscanf(line.c_str(), "%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld", &column[0], &column[1],
                    &column[2], &column[3], &column[4], &column[5], &column[6], &column[7]) != 8) {
      continue;
    }
    if (column[0] < 80) continue;  // the first second
    range.leftMin = std::min<int>(range.leftMin, column[6]);
    range.leftMax = std::max<int>(range.leftMax, column[6]);
    range.rightMin = std::min<int>(range.rightMin, column[7]);
    range.rightMax = std::max<int>(range.rightMax, column[7]);
  }
  return range;
}

namespace {

// The meter's own environment: its settings folder, and whatever
// QUORVEL_METER_ENV adds ("NAME=value", e.g. a PULSE_SERVER that nothing
// answers, so that the meter takes ALSA's way in).
std::vector<std::string> MeterEnvironment(const std::filesystem::path& configHome,
                                          const std::vector<std::string>& extraEnv) {
  // Spawn drops inherited entries with these names before appending these settings.
  std::vector<std::string> env{"XDG_CONFIG_HOME=" + configHome.string()};
  if (const char* extra = std::getenv("QUORVEL_METER_ENV"); extra && *extra) env.emplace_back(extra);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return env;
}

// The program's words followed by its arguments.
std::vector<std::string> CommandLine(std::vector<std::string> program, const std::vector<std::string>& arguments) {
  program.insert(program.end(), arguments.begin(), arguments.end());
  return program;
}

}  // namespace

MeterSession::MeterSession(const std::filesystem::path& configHome, const std::vector<std::string>& extraEnv,
                           int scale, const MeterLaunch& launch)
    : pid_(TestingWindowsProgram()
               ? Spawn(CommandLine({"wine", std::getenv("QUORVEL_WINDOWS_PROGRAM")}, launch.arguments), {}, launch)
               : Spawn(CommandLine(CommandLine(launch.launcher, {LinuxProgram()}), launch.arguments),
                       MeterEnvironment(configHome, extraEnv), launch)),
      scale_(scale) {}

MeterSession::~MeterSession() {
  // Running reaps a program that has already ended, so only a live one is killed and then waited
  // for.
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // A message box left open by a failed test goes with its program.
}

bool MeterSession::WaitForFace() {
  // First waits for exactly one visible window matching the meter's name; finding none or several
  // keeps it waiting.
  if (!WaitUntil([&] {
        const auto ids = FindWindows(MeterWindowRegex());
        if (ids.size() != 1) return false;
        window_ = ids[0];
        return true;
      })) {
    return false;
  }
  ScreenReader screen;
  return WaitUntil([&] {
    const auto g = GeometryOf(window_);
    // The probe pixel is layout point (400, 8) behind the 2-pixel border, all multiplied by the
    // scale. At scale 2 it lies 804 pixels right of and 20 below the client window's corner.
    return g && screen.Pixel(g->x + (2 + 400) * scale_, g->y + (2 + 8) * scale_) == FrameTopColour;
  });
}

WindowGeometry MeterSession::Geometry() const { return GeometryOf(window_).value_or(WindowGeometry{}); }

std::optional<int> MeterSession::WaitForExit(std::chrono::milliseconds limit) {
  WaitUntil([&] { return !Running(); }, limit);
  // Returns the cached status whether or not WaitUntil succeeded, so a program still running after
  // the limit gives nothing.
  return status_;
}

bool MeterSession::Running() {
  // Once the program is reaped, its pid is not waited on again; the cached status answers from
  // then on.
  if (status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // A program ended by a signal reports 128 plus the signal's number, as a shell does: SIGKILL,
    // which is 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::filesystem::path SettingsFile(const std::filesystem::path& configHome) {
  return configHome / "Orvane" / "Quorvel.reg";
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

constexpr const char* KeyName = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";

}  // namespace

bool HasValue(const std::string& stored, const std::string& line) {
  // The line must be followed by a newline. So \"cal\"=\"-1 does not match a stored
  // \"cal\"=\"-12\", and a last line without LF is not found.
  return stored.find(line + "\n") != std::string::npos;
}

std::string StoredSettings(const std::filesystem::path& configHome) {
  if (!TestingWindowsProgram()) return ReadFile(SettingsFile(configHome));
  // regedit writes UTF-16 with a byte-order mark and CRLF line ends; the
  // values are ASCII.
  const auto file = configHome / "export.reg";
  std::filesystem::remove(file);
  // The old export is removed first, so a failed export cannot leave an earlier file to be read. A
  // failing regedit gives empty text.
  if (Shell("wine regedit /E '" + file.string() + "' '" + KeyName + "'").status != 0) return "";
  const std::string wide = ReadFile(file);
  std::string text;
  // Skips the two-byte byte-order mark and keeps the first byte of each two-byte unit, dropping
  // carriage returns.
  for (size_t i = 2; i + 1 < wide.size(); i += 2) {
    if (wide[i] != '\r') text += wide[i];
  }
  return text;
}

std::string StoredSettingsOnceTheyHold(const std::filesystem::path& configHome, const std::string& line) {
  std::string stored;
  WaitUntil([&] {
    stored = StoredSettings(configHome);
    return HasValue(stored, line);
  });
  return stored;
}

void WriteSettings(const std::filesystem::path& configHome, const std::string& values) {
  // A REGEDIT4 header and the key's section line, followed by the given value lines as they are.
  const std::string text = std::string("REGEDIT4\n\n[") + KeyName + "]\n" + values;
  if (!TestingWindowsProgram()) {
    std::filesystem::create_directories(configHome / "Orvane");
    std::ofstream(SettingsFile(configHome), std::ios::binary) << text;
    return;
  }
  // The key is deleted first so values stored earlier do not survive the import.
  ForgetSettings(configHome);
  const auto file = configHome / "import.reg";
  std::ofstream(file, std::ios::binary) << text;
  Shell("wine regedit /S '" + file.string() + "'");
}

void ForgetSettings(const std::filesystem::path& configHome) {
  if (!TestingWindowsProgram()) {
    std::filesystem::remove_all(configHome / "Orvane");
    return;
  }
  Shell(std::string("wine reg delete '") + KeyName + "' /f");
}

int NeedleReadingOnScreen(const std::vector<ColourNumber>& client, int clientWidth, Point layoutPivot, int scale) {
  // The needle's pixels between radius 50 and 100 (times the scale): inside
  // the tick ring, clear of the numerals and lamps, and above the needle
  // clip's edge.
  const Point pivot{layoutPivot.x * scale, layoutPivot.y * scale};
  const int inner = 50 * scale;
  const int outer = 100 * scale;
  double sum = 0;
  int count = 0;
  // Rows are derived from the pixel count: 458 * 200 pixels with clientWidth 458 give 200 rows.
  const int height = static_cast<int>(client.size()) / clientWidth;
  // Scans only rows above the needle clip's bottom and columns within the outer radius of the
  // pivot. Columns outside the grab are skipped.
  for (int y = 0; y < std::min(height, NeedleClip.bottom * scale); ++y) {
    for (int x = pivot.x - outer; x <= pivot.x + outer; ++x) {
      if (x < 0 || x >= clientWidth) continue;
      const double dx = x - pivot.x;
      const double dy = pivot.y - y;
      const double r = std::hypot(dx, dy);
      // A pixel counts only when it is exactly white and lies in the ring between the inner and
      // outer radius.
      if (r < inner || r > outer || client[static_cast<size_t>(y) * clientWidth + x] != WhiteColour) continue;
      sum += std::atan2(dx, dy);
      ++count;
    }
  }
  // Fewer matched pixels than 20 times the scale squared (80 at scale 2) means no needle is drawn
  // there.
  if (count < 20 * scale * scale) return -1;  // no needle there
  const double angle = sum / count;
  int best = 0;
  // Tries every reading from 0 to 255. Only a strictly closer angle replaces best, so a tie keeps
  // the lower reading.
  for (int u = 1; u <= 255; ++u) {
    if (std::abs(NeedleAngleOfReading(u, pivot, scale) - angle) <
        std::abs(NeedleAngleOfReading(best, pivot, scale) - angle)) {
      best = u;
    }
  }
  return best;
}
