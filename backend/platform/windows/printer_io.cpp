// Winsock for network printers. A printer device path (a "\\.\" name) is
// written through the ordinary file calls: Windows has no /dev/usb, and a
// USB printer there sits behind the spooler instead.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/files.h"
#include "platform/printer_io.h"
#include "platform/windows/text.h"

namespace pelmora::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = PrinterIoError::Kind;

// Longest single poll, so a set stop flag is seen within about 100 ms.
constexpr int kSliceMs = 100;

bool fail(PrinterIoError* error, Kind kind, std::string detail) {
  if (error) *error = {kind, std::move(detail)};
  return false;
}

// WSAStartup runs once per process, on the first send, whichever thread gets there first.
void start_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Closes the socket on every path out of a loop pass, including the continue to the next address.
struct Sock {
  SOCKET s = INVALID_SOCKET;
  ~Sock() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

// Returns 1 when the socket is ready, 0 when the deadline passed, -1 when stop was set, and -2 on
// a poll error or on an error or hangup without writability.
int wait_for(SOCKET s, short events, Clock::time_point deadline, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    int n = WSAPoll(&p, 1, static_cast<INT>(std::min<long long>(left, kSliceMs)));
    if (n == SOCKET_ERROR) return -2;
    if (n > 0) {
      // An error or hangup while waiting to write still counts as ready when writable is also
      // reported, leaving SO_ERROR or the next send to tell what happened.
      if (p.revents & (POLLERR | POLLHUP)) return events == POLLWRNORM && (p.revents & POLLWRNORM) ? 1 : -2;
      return 1;
    }
  }
}

}  // namespace

bool send_to_network_printer(const std::string& host, int port, std::string_view bytes, const PrinterIoLimits& limits,
                             const std::atomic<bool>& stop, PrinterIoError* error) {
  start_winsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  // On Windows getaddrinfo returns a Winsock error code, which error_text can describe.
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found)
    return fail(error, Kind::UnknownHost, win::error_text(static_cast<unsigned long>(rc)));
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);

  // One connect deadline for all addresses together, not one per address.
  auto deadline = Clock::now() + limits.connect;
  std::string last = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    Sock s{socket(a->ai_family, a->ai_socktype, a->ai_protocol)};
    if (s.s == INVALID_SOCKET) {
      last = win::error_text(static_cast<unsigned long>(WSAGetLastError()));
      continue;
    }
    u_long nonblocking = 1;
    // Non-blocking, so connect returns WSAEWOULDBLOCK at once and the wait below can keep the
    // deadline and watch the stop flag.
    ioctlsocket(s.s, FIONBIO, &nonblocking);
    if (connect(s.s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      int e = WSAGetLastError();
      if (e != WSAEWOULDBLOCK) {
        last = win::error_text(static_cast<unsigned long>(e));
        continue;
      }
      int w = wait_for(s.s, POLLWRNORM, deadline, stop);
      if (w == -1) return fail(error, Kind::Stopped, "stopped");
      int soerr = 0;
      int len = sizeof soerr;
      getsockopt(s.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
      // A timeout, a poll error or a refused connection moves on to the next address, keeping its
      // reason for the final NoAnswer.
      if (w != 1 || soerr != 0) {
        last = w == 0 ? "no answer within " + std::to_string(limits.connect.count()) + " ms"
                      : win::error_text(static_cast<unsigned long>(soerr ? soerr : WSAGetLastError()));
        continue;
      }
    }
    size_t done = 0;
    auto write_deadline = Clock::now() + limits.write;
    while (done < bytes.size()) {
      // Chunks of at most 1 MiB (1 << 20 bytes) keep the length within send's int.
      int chunk = static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20));
      int n = send(s.s, bytes.data() + done, chunk, 0);
      if (n > 0) {
        done += static_cast<size_t>(n);
        // The write deadline restarts after every accepted chunk, so limits.write bounds a stall,
        // not the whole job.
        write_deadline = Clock::now() + limits.write;
        continue;
      }
      int e = WSAGetLastError();
      if (e != WSAEWOULDBLOCK) return fail(error, Kind::Broken, win::error_text(static_cast<unsigned long>(e)));
      int w = wait_for(s.s, POLLWRNORM, write_deadline, stop);
      if (w == -1) return fail(error, Kind::Stopped, "stopped");
      if (w == 0) return fail(error, Kind::Stalled, "took no byte after " + std::to_string(done));
      if (w == -2) return fail(error, Kind::Broken, win::error_text(static_cast<unsigned long>(WSAGetLastError())));
    }
    // Sends end-of-data after the last byte; the Sock destructor then closes. True means every
    // byte was taken by the socket.
    shutdown(s.s, SD_SEND);
    return true;
  }
  // Every address failed; the reason given is the last one's.
  return fail(error, Kind::NoAnswer, last);
}

bool send_to_printer_device(const std::string& path, std::string_view bytes, const PrinterIoLimits& limits,
                            const std::atomic<bool>& stop, PrinterIoError* error) {
  FileError opened;
  auto device = File::open(path, File::Mode::WriteExisting, &opened);
  // A device path that does not exist reads as a printer not connected; any other open failure
  // reads as broken.
  if (!device) return fail(error, opened.not_found ? Kind::NotConnected : Kind::Broken, opened.text);
  if (Status s = device->write_all(bytes); !s.ok()) return fail(error, Kind::Broken, s.message());
  if (Status c = device->close(); !c.ok()) return fail(error, Kind::Broken, c.message());
  return true;
}

// Windows has no printer device paths to list here, so the list is always empty.
std::vector<std::string> printer_devices() { return {}; }

}  // namespace pelmora::platform
