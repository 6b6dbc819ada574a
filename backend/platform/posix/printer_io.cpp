/*
 * Sends raw bytes to a printer, either over a TCP connection or through a device file, with a time
 * limit and a stop flag. Both paths share write_all, which pushes bytes through a non-blocking
 * descriptor and waits in wait_for whenever the system takes none. wait_for polls in slices of at
 * most kSliceMs so that `stop` is checked between slices. Every failure goes through fail, which
 * fills the optional PrinterIoError with a Kind and the system's text.
 */
#include "platform/printer_io.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#ifdef __linux__
#include <linux/lp.h>
#endif

#include "platform/files.h"

namespace pelmora::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = PrinterIoError::Kind;

// Waits are cut into slices this long so a stop request is seen soon.
constexpr int kSliceMs = 100;

// Leaves *error alone when it is null and always returns false, so a caller can end with return
// fail(...).
bool fail(PrinterIoError* error, Kind kind, std::string detail) {
  if (error) *error = {kind, std::move(detail)};
  return false;
}

std::string errno_text(int e) { return std::strerror(e); }

// Owns one descriptor and closes it on scope exit; code that closes it itself sets fd to -1
// afterwards so it is not closed twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for `events` on `fd` until `deadline`; 1 ready, 0 timed out, -1
// stopped, -2 failed (errno set).
int wait_for(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) return -1;
    // The time left is worked out anew each turn: with 250 ms left the polls last 100, 100 and 50
    // ms, and stop is read before each one.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -2;
    }
    // revents is not looked at, so an error or hang-up also counts as ready and the next write or
    // SO_ERROR check reports it; n == 0 only ends a slice.
    if (n > 0) return 1;
  }
}

// Writes every byte to a non-blocking descriptor; the write limit runs from
// the last byte the other side took.
bool write_all(int fd, std::string_view bytes, const PrinterIoLimits& limits, const std::atomic<bool>& stop,
               PrinterIoError* error, bool is_socket) {
  size_t done = 0;
  // Each accepted byte moves the deadline on, so a printer that takes something every four seconds
  // is never Stalled under a 5000 ms limit, however long the job lasts.
  auto deadline = Clock::now() + limits.write;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed connection into EPIPE, reported as Broken, instead of a SIGPIPE
    // for the whole process.
    ssize_t n = is_socket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                          : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      deadline = Clock::now() + limits.write;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      int e = errno;
      if (e == ENOSPC) return fail(error, Kind::PaperOut, errno_text(e));
      if (e == ENODEV || e == ENXIO) return fail(error, Kind::NotConnected, errno_text(e));
      return fail(error, Kind::Broken, errno_text(e));
    }
    // Reached on EAGAIN or a zero-byte write: wait until the descriptor can take more or the
    // deadline passes.
    int w = wait_for(fd, POLLOUT, deadline, stop);
    if (w == -1) return fail(error, Kind::Stopped, "stopped");
    if (w == 0)
      return fail(error, Kind::Stalled,
                  "took no byte for " + std::to_string(limits.write.count()) + " ms after " + std::to_string(done));
    if (w == -2) return fail(error, Kind::Broken, errno_text(errno));
  }
  return true;
}

}  // namespace

bool send_to_network_printer(const std::string& host, int port, std::string_view bytes, const PrinterIoLimits& limits,
                             const std::atomic<bool>& stop, PrinterIoError* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found)
    return fail(error, Kind::UnknownHost, ::gai_strerror(rc));
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);

  // One deadline covers every address: when the first one uses up the connect limit, each later
  // address gets no wait and is recorded as not answering.
  auto deadline = Clock::now() + limits.connect;
  std::string last = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking, so connect returns EINPROGRESS at once and the wait below can keep to the
    // limit and the stop flag.
    Fd s{::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol)};
    if (s.fd < 0) {
      last = errno_text(errno);
      continue;
    }
    int rc = ::connect(s.fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      last = errno_text(errno);
      continue;
    }
    if (rc != 0) {
      int w = wait_for(s.fd, POLLOUT, deadline, stop);
      if (w == -1) return fail(error, Kind::Stopped, "stopped");
      if (w == 0) {
        last = "no answer within " + std::to_string(limits.connect.count()) + " ms";
        continue;
      }
      int soerr = 0;
      socklen_t len = sizeof soerr;
      ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      if (w == -2 || soerr != 0) {
        last = errno_text(w == -2 ? errno : soerr);
        continue;
      }
    }
    int one = 1;
    ::setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A failure while writing ends the call with write_all's error; later addresses are not tried.
    if (!write_all(s.fd, bytes, limits, stop, error, true)) return false;
    // An orderly end: the printer sees the job is over.
    ::shutdown(s.fd, SHUT_WR);
    return true;
  }
  return fail(error, Kind::NoAnswer, last);
}

bool send_to_printer_device(const std::string& path, std::string_view bytes, const PrinterIoLimits& limits,
                            const std::atomic<bool>& stop, PrinterIoError* error) {
  // O_NONBLOCK makes opening a FIFO with no reader fail at once with ENXIO instead of waiting.
  Fd d{::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (d.fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENODEV || e == ENXIO) return fail(error, Kind::NotConnected, errno_text(e));
    if (e == EACCES || e == EPERM) return fail(error, Kind::NoPermission, errno_text(e));
    if (e == EBUSY) return fail(error, Kind::Broken, errno_text(e));
    return fail(error, Kind::Broken, errno_text(e));
  }
#ifdef __linux__
  // A USB printer answers its status: paper out is said before any byte goes
  // (on anything else, a FIFO in the tests, the request simply fails).
  int status = 0;
  if (::ioctl(d.fd, LPGETSTATUS, &status) == 0 && (status & LP_POUTPA))
    return fail(error, Kind::PaperOut, "the printer reports no paper");
#endif
  if (!write_all(d.fd, bytes, limits, stop, error, false)) return false;
  // Closed here so that its error can be reported; EINTR counts as closed, and fd is set to -1
  // either way so Fd does not close it again.
  if (::close(d.fd) != 0 && errno != EINTR) {
    d.fd = -1;
    return fail(error, Kind::Broken, errno_text(errno));
  }
  d.fd = -1;
  return true;
}

std::vector<std::string> printer_devices() {
  std::vector<std::string> out;
  // When list_directory yields nothing the list stays empty; rfind("lp", 0) == 0 keeps only names
  // that start with lp.
  if (auto entries = list_directory("/dev/usb", nullptr))
    for (const auto& e : *entries)
      if (e.name.rfind("lp", 0) == 0) out.push_back("/dev/usb/" + e.name);
  // Plain text order, so /dev/usb/lp10 sorts before /dev/usb/lp2.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pelmora::platform
