// A network printer reached through the system's own sockets (Winsock on
// Windows), so the raw TCP path is tried on both systems: a listener on
// 127.0.0.1 that keeps the bytes of each connection, and a port where nothing
// listens.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket s) { ::close(s); }
#endif

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/printer_io.h"

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// Listens on 127.0.0.1 (a free port) once started; takes one connection and
// keeps every byte until the sender closes. Without listen() the port is
// bound but refuses connections, like a printer that is switched off.
class OneJobPrinter {
 public:
  OneJobPrinter() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~OneJobPrinter() {
    if (thread_.joinable() && !done_) {
      // A failed test left the listener waiting: a connection of our own ends it.
      Socket wake = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<unsigned short>(port_));
      ::connect(wake, reinterpret_cast<sockaddr*>(&a), sizeof a);
      close_socket(wake);
    }
    if (thread_.joinable()) thread_.join();
    close_socket(fd_);
  }
  int port() const { return port_; }
  void listen() {
    ::listen(fd_, 1);
    thread_ = std::thread([this] {
      Socket c = ::accept(fd_, nullptr, nullptr);
      std::string job;
      if (c != kNoSocket) {
        char buf[16384];
        for (;;) {
          int n = static_cast<int>(::recv(c, buf, sizeof buf, 0));
          if (n <= 0) break;
          job.append(buf, static_cast<size_t>(n));
        }
        close_socket(c);
      }
      done_ = true;
      job_.set_value(job);
    });
  }
  std::string job() {
    auto f = job_.get_future();
    if (f.wait_for(20s) != std::future_status::ready) return "(no job)";
    return f.get();
  }

 private:
  Socket fd_ = kNoSocket;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::promise<std::string> job_;
};

}  // namespace

TEST(NetworkPrinter, EveryByteReachesTheListenerAndAClosedPortIsNoAnswer) {
  const std::atomic<bool> stop{false};
  platform::PrinterIoLimits limits;
  limits.connect = 2s;
  limits.write = 2s;
  std::string ticket = "\x1b@KOT 12\n";
  for (int i = 0; i < 200000; ++i) ticket += static_cast<char>(i & 0xff);

  OneJobPrinter off;
  platform::PrinterIoError error;
  EXPECT_FALSE(platform::send_to_network_printer("127.0.0.1", off.port(), ticket, limits, stop, &error));
  EXPECT_EQ(error.kind, platform::PrinterIoError::Kind::NoAnswer) << error.detail;

  OneJobPrinter on;
  on.listen();
  error = {};
  EXPECT_TRUE(platform::send_to_network_printer("127.0.0.1", on.port(), ticket, limits, stop, &error)) << error.detail;
  EXPECT_EQ(on.job(), ticket);
}
