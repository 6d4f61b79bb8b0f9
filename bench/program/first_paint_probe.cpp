// Time from starting the meter to its first paint, as the X server sees it:
// starts the program (with a settings folder of its own, so that it opens
// at (200, 200)) and reads one pixel of the painted face from the server
// every 0.2 ms until the face's top frame colour is there.
//   first_paint_probe PROGRAM RUNS
// Prints each run's milliseconds, then the median and the slowest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int ProbeX = 200 + 2 + 100;  // a pixel of the top frame strip
constexpr int ProbeY = 200 + 2 + 8;
constexpr unsigned long FrameTop = 0x20201a;  // RGB (32, 32, 26)

unsigned long PixelAt(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: first_paint_probe PROGRAM RUNS\n");
    return 2;
  }
  const int runs = std::atoi(argv[2]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    char folder[] = "/tmp/quorvel-probe.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("XDG_CONFIG_HOME", folder, 1);
    if (PixelAt(d, ProbeX, ProbeY) == FrameTop) {
      std::fprintf(stderr, "a meter face is already on the screen\n");
      return 1;
    }
    char* args[] = {argv[1], nullptr};
    pid_t pid;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, args, environ) != 0) {
      std::perror("cannot start the meter");
      return 1;
    }
    bool painted = false;
    while (!painted && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      painted = PixelAt(d, ProbeX, ProbeY) == FrameTop;
      if (!painted) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string cleanup = std::string("rm -rf ") + folder;
    if (std::system(cleanup.c_str()) != 0) return 1;
    if (!painted) {
      std::fprintf(stderr, "run %d: no face within 10 s\n", run + 1);
      return 1;
    }
    std::printf("run %d: %.1f ms\n", run + 1, ms);
    times.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window is gone
  }
  std::sort(times.begin(), times.end());
  std::printf("first paint: median %.1f ms, slowest %.1f ms over %d runs\n",
              times[times.size() / 2], times.back(), runs);
  XCloseDisplay(d);
  return 0;
}
