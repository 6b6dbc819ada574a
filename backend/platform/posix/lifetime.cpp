// One copy per data folder and the end requests on Linux: flock, and signals
// turned into a byte on a pipe that a thread of ours reads.
#include "platform/lifetime.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/files.h"

namespace pelmora::platform {

FolderLock FolderLock::take(const std::string& folder) {
  FolderLock lock;
  std::string path = join_path(folder, "lock");
  // Closed on exec: a child (a print tool) must not hold the folder after
  // the program has ended.
  lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock.fd_ < 0) {
    lock.why_ = "open " + path + ": " + std::strerror(errno);
    return lock;
  }
  int rc;
  do rc = ::flock(lock.fd_, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    lock.state_ = State::held;
  } else if (errno == EWOULDBLOCK) {
    lock.state_ = State::taken;
  } else {
    lock.why_ = "lock " + path + ": " + std::strerror(errno);
  }
  return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), why_(std::move(other.why_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.state_ = State::unknown;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

int g_pipe[2] = {-1, -1};

// Only what is safe in a signal handler: one byte to the pipe.
extern "C" void note_signal(int) {
  int saved = errno;
  char b = 1;
  (void)!::write(g_pipe[1], &b, 1);
  errno = saved;
}

std::mutex g_mutex;
std::condition_variable g_handler_set;
std::function<void()> g_handler;

}  // namespace

void hold_end_requests() {
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;  // without a pipe, signals keep their default
  // A burst of signals never blocks the handler on a full pipe.
  ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
  // Handlers, not a blocked mask: a mask would be inherited by every child
  // (the web view's processes, print tools), which then could not be ended
  // by these signals. A handler is reset to the default on exec.
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  std::thread([] {
    char b;
    ssize_t n;
    do n = ::read(g_pipe[0], &b, 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) return;
    std::function<void()> handler;
    {
      std::unique_lock lock(g_mutex);
      g_handler_set.wait(lock, [] { return static_cast<bool>(g_handler); });
      handler = g_handler;
    }
    // Further requests find the pipe unread and change nothing: the first
    // one's end is under way.
    handler();
  }).detach();
}

void on_end_request(std::function<void()> handler) {
  {
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
  }
  g_handler_set.notify_all();
}

}  // namespace pelmora::platform
