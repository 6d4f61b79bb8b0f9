#include "platform/linux/close_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// The self-pipe from the signal handler to the loop: a signal handler has
// no object to reach but this. Made once, kept open for the process.
int signalPipe[2] = {-1, -1};

constexpr int CloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnCloseSignal(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  // A full pipe already holds a pending request; one more byte adds nothing.
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

CloseRequestsFromSignals::CloseRequestsFromSignals() {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("quorvel: cannot watch for termination signals");
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t closeSignals;
  sigemptyset(&closeSignals);
  for (int signo : CloseSignals) {
    sigaction(signo, &action, nullptr);
    sigaddset(&closeSignals, signo);
  }
  sigprocmask(SIG_UNBLOCK, &closeSignals, nullptr);
  installed_ = true;
}

CloseRequestsFromSignals::~CloseRequestsFromSignals() {
  if (!installed_) return;
  for (int signo : CloseSignals) std::signal(signo, SIG_DFL);
}

CloseRequestRoute CloseRequestsFromSignals::RouteTo(EventLoop& loop, std::function<void()> onRequest) {
  return CloseRequestRoute(loop, ReadableWhenRequested(), std::move(onRequest));
}

int CloseRequestsFromSignals::ReadableWhenRequested() const { return installed_ ? signalPipe[0] : -1; }

CloseRequestRoute::CloseRequestRoute(EventLoop& loop, int fd, std::function<void()> onRequest)
    : loop_(loop), fd_(fd), onRequest_(std::move(onRequest)) {
  if (fd_ >= 0) watch_ = loop_.WatchFd(fd_, EventLoop::Readable, [this](int, unsigned) { OnReadable(); });
}

CloseRequestRoute::~CloseRequestRoute() {
  if (watch_ != 0) loop_.Unwatch(watch_);
}

void CloseRequestRoute::OnReadable() {
  char bytes[64];
  bool requested = false;
  while (read(fd_, bytes, sizeof bytes) > 0) requested = true;
  // Each batch of signals read at once is one close request: the handshake
  // that follows answers them all.
  if (requested && onRequest_) onRequest_();
}
