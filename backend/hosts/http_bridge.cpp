#include "hosts/http_bridge.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <httplib.h>
#ifndef _WIN32
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#endif
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "base/bridge_call.h"
#include "hosts/bridge_guard.h"
#include "hosts/site_answers.h"
#include "platform/scripted/scripted_dialogs.h"

namespace pelmora {

namespace {

constexpr const char* kTokenHeader = "X-Pelmora-Token";
constexpr const char* kLaunchHeader = "X-Pelmora-Launch";

// Limits on what a peer may send before its request has been judged.
constexpr size_t kHeaderBytes = 64 * 1024;
constexpr auto kHeaderTime = std::chrono::seconds(10);
// No byte for this long ends a connection. Between calls the page's
// connection stays open that long: a new connection costs several
// milliseconds under Windows, a call on an open one well under one.
constexpr time_t kIdleSeconds = 5;
constexpr auto kIdleTime = std::chrono::seconds(kIdleSeconds);
// How long an answer may wait for the peer to take its bytes.
constexpr int kWriteWaitMs = 10000;
constexpr size_t kRequestsPerConnection = 100000;
// A worker with nothing to do for this long ends, so the threads a burst of
// calls made do not stay.
constexpr auto kWorkerIdleTime = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
using PollEntry = WSAPOLLFD;
int poll_sockets(PollEntry* entries, size_t n, int ms) { return WSAPoll(entries, static_cast<ULONG>(n), ms); }
bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }
void set_nonblocking(socket_t s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}
constexpr int kSendFlags = 0;
#else
using PollEntry = pollfd;
int poll_sockets(PollEntry* entries, size_t n, int ms) { return ::poll(entries, static_cast<nfds_t>(n), ms); }
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
void set_nonblocking(socket_t s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Waits up to `ms` for the socket to be readable (or writable); true when it is.
bool wait_for(socket_t s, short events, int ms) {
  PollEntry e{};
  e.fd = s;
  e.events = events;
  return poll_sockets(&e, 1, ms) > 0;
}

// The peer's (or this end's) numeric address and port.
void address_of(socket_t s, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  auto* at = reinterpret_cast<sockaddr*>(&a);
  if ((peer ? ::getpeername(s, at, &len) : ::getsockname(s, at, &len)) != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(at, len, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// A connection between requests: what it has sent of the next one, and when
// it is given up.
struct OpenConnection {
  socket_t sock = INVALID_SOCKET;
  std::string buffer;  // bytes received, not yet read by a request
  size_t requests = 0;
  Clock::time_point idle_until;                             // with nothing received
  Clock::time_point head_until = Clock::time_point::max();  // once a head has begun
  std::uint64_t since = 0;                                  // order of arrival, for closing the oldest first

  ~OpenConnection() {
    if (sock != INVALID_SOCKET) httplib::detail::close_socket(sock);
  }
  bool has_head() const { return buffer.find("\r\n\r\n") != std::string::npos; }
};

// Runs jobs on at most `limit` threads, made as jobs come and ended once idle;
// jobs beyond that wait their turn. A connection takes a thread only while a
// request of it is being read and answered, so a few threads serve any number
// of open connections, and calls still overlap and are answered in any order.
class Workers {
 public:
  explicit Workers(size_t limit) : limit_(limit) {}
  ~Workers() { shutdown(); }

  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_ < limit_ && !closing_) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

  // Waits for the jobs under way and queued, then for every thread to end.
  void shutdown() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool woken = wake_.wait_for(lock, kWorkerIdleTime, [this] { return !jobs_.empty() || closing_; });
      --idle_;
      if (jobs_.empty() && (closing_ || !woken)) break;
      if (jobs_.empty()) continue;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    // The last touch of this object: shutdown() may destroy it once it sees
    // the count reach zero.
    if (--threads_ == 0) ended_.notify_all();
  }

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  std::deque<std::function<void()>> jobs_;
  size_t threads_ = 0, idle_ = 0;
  bool closing_ = false;
};

// Holds the open connections that are between requests, on one thread that
// waits for any of them to send: a whole request head received hands the
// connection to a worker. A connection silent for kIdleTime, or whose head
// takes longer than kHeaderTime or runs past kHeaderBytes, is closed, and so
// is the oldest one when more than `limit` are held: idle peers by the
// thousand cost a socket each and hold up nothing.
class Keeper {
 public:
  Keeper(size_t limit, std::function<void(std::unique_ptr<OpenConnection>)> ready)
      : limit_(limit), ready_(std::move(ready)) {
    // A loopback datagram socket connected to itself wakes the waiting
    // thread (a pipe cannot be polled with sockets on Windows).
    wake_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (wake_ != INVALID_SOCKET && ::bind(wake_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(wake_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      ::connect(wake_, reinterpret_cast<sockaddr*>(&addr), len);
    if (wake_ != INVALID_SOCKET) set_nonblocking(wake_);
    thread_ = std::thread([this] { loop(); });
  }
  ~Keeper() { stop(); }

  // From any thread. After stop(), the connection is closed.
  void hold(std::unique_ptr<OpenConnection> c) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      c->since = ++arrivals_;
      incoming_.push_back(std::move(c));
    }
    wake();
  }

  // Closes every connection held; no more are taken.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    if (wake_ != INVALID_SOCKET) httplib::detail::close_socket(wake_);
    wake_ = INVALID_SOCKET;
  }

 private:
  void wake() {
    char b = 1;
    if (wake_ != INVALID_SOCKET) (void)::send(wake_, &b, 1, 0);
  }

  void loop() {
    std::vector<std::unique_ptr<OpenConnection>> held;
    std::vector<PollEntry> entries;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        for (auto& c : incoming_) held.push_back(std::move(c));
        incoming_.clear();
      }
      if (held.size() > limit_) {
        // Arrival order: the oldest are at the front.
        std::sort(held.begin(), held.end(), [](auto& a, auto& b) { return a->since < b->since; });
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() - limit_));
      }
      auto now = Clock::now();
      auto next = now + std::chrono::seconds(60);
      entries.assign(1, PollEntry{});
      entries[0].fd = wake_;
      entries[0].events = POLLIN;
      for (auto& c : held) {
        PollEntry e{};
        e.fd = c->sock;
        e.events = POLLIN;
        entries.push_back(e);
        next = std::min(next, c->buffer.empty() ? c->idle_until : c->head_until);
      }
      auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
      poll_sockets(entries.data(), entries.size(), static_cast<int>(std::max<std::int64_t>(0, wait_ms)));
      if (entries[0].revents) {
        char sink[256];
        while (::recv(wake_, sink, sizeof sink, 0) > 0) {
        }
      }
      now = Clock::now();
      std::vector<std::unique_ptr<OpenConnection>> kept;
      for (size_t i = 0; i < held.size(); ++i) {
        std::unique_ptr<OpenConnection>& c = held[i];
        bool closed = false;
        if (entries[i + 1].revents) closed = !receive(*c, now);
        // A peer that sent a whole request and then closed its side is
        // still answered.
        if (closed && !c->has_head()) continue;
        if (c->has_head()) {
          ready_(std::move(c));
        } else if (c->buffer.size() >= kHeaderBytes ||
                   (c->buffer.empty() ? now >= c->idle_until : now >= c->head_until)) {
          continue;  // closed as it goes out of scope
        } else {
          kept.push_back(std::move(c));
        }
      }
      held = std::move(kept);
    }
  }

  // Takes what the peer has sent; false when it has closed or failed.
  static bool receive(OpenConnection& c, Clock::time_point now) {
    char chunk[8192];
    for (;;) {
      auto n = ::recv(c.sock, chunk, sizeof chunk, 0);
      if (n > 0) {
        if (c.buffer.empty()) c.head_until = now + kHeaderTime;
        c.buffer.append(chunk, static_cast<size_t>(n));
        if (c.buffer.size() >= kHeaderBytes) return true;
        continue;
      }
      return n < 0 && would_block();
    }
  }

  const size_t limit_;
  const std::function<void(std::unique_ptr<OpenConnection>)> ready_;
  socket_t wake_ = INVALID_SOCKET;
  std::mutex mutex_;
  std::vector<std::unique_ptr<OpenConnection>> incoming_;
  std::uint64_t arrivals_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// The connection a request came on: a refusal marks it to be closed, so the
// body a refused peer goes on sending is never read, not even as the next
// request.
struct Connection {
  bool close_after = false;
  // A small body of a refused request is read and dropped before closing, so
  // that closing with unread bytes does not reset the connection before the
  // peer has read the refusal.
  size_t drop = 0;
  const std::string* head = nullptr;  // the request's head as it came
};
thread_local Connection* current_connection = nullptr;

// A request read from what the keeper received (its head, whole) and then
// from the socket (its body), with waits bounded in time.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(OpenConnection& c) : c_(c) {}

  bool is_readable() const override {
    return pos_ < c_.buffer.size() || wait_for(c_.sock, POLLIN, static_cast<int>(kHeaderTime.count() * 1000));
  }
  bool is_writable() const override { return wait_for(c_.sock, POLLOUT, kWriteWaitMs); }
  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < c_.buffer.size()) {
      size_t n = std::min(size, c_.buffer.size() - pos_);
      std::memcpy(ptr, c_.buffer.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      auto n = ::recv(c_.sock, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
      if (n >= 0) return n;
      if (!would_block() || !is_readable()) return -1;
    }
  }
  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      auto n = ::send(c_.sock, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)), kSendFlags);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && would_block()) {
        if (!is_writable()) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(c_.sock, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(c_.sock, false, ip, port); }
  socket_t socket() const override { return c_.sock; }

  // The next request's head, once the last one has been read: what the
  // keeper received beyond the last request stays for the next.
  std::string next_head() {
    c_.buffer.erase(0, pos_);
    pos_ = 0;
    size_t end = c_.buffer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : c_.buffer.substr(0, end + 4);
  }

 private:
  OpenConnection& c_;
  size_t pos_ = 0;
};

// The library's server with its connection handling replaced: accepted
// connections are held by a Keeper until a request head has arrived whole,
// answered by Workers, and handed back to the keeper between requests. A
// connection ends after a refusal, after a head over the limits, or when idle.
class GuardedServer final : public httplib::Server {
 public:
  // The library listens with a queue of 5 connections not yet accepted; a
  // burst of new connections beyond that waits a second for the peer to try
  // again. Listening again only sets a longer queue (Linux; Windows keeps the
  // first).
  void widen_backlog() { ::listen(svr_sock_, 128); }

  // Before listening: how many connections are held open, how many requests
  // are answered at once.
  void set_limits(size_t connections, size_t workers) {
    new_task_queue = [this, connections, workers] {
      workers_ = std::make_unique<Workers>(workers);
      keeper_ = std::make_unique<Keeper>(connections, [this](std::unique_ptr<OpenConnection> c) {
        auto shared = std::make_shared<std::unique_ptr<OpenConnection>>(std::move(c));
        workers_->run([this, shared] { serve(std::move(*shared)); });
      });
      return new Handover(*this);
    };
  }

 private:
  // The accepting loop's queue: a new connection goes to the keeper at once;
  // the end of the loop ends the keeper and the workers.
  class Handover final : public httplib::TaskQueue {
   public:
    explicit Handover(GuardedServer& server) : server_(server) {}
    void enqueue(std::function<void()> job) override { job(); }
    void shutdown() override {
      server_.keeper_->stop();
      server_.workers_->shutdown();
    }

   private:
    GuardedServer& server_;
  };

  bool process_and_close_socket(socket_t sock) override {
    auto c = std::make_unique<OpenConnection>();
    c->sock = sock;
    set_nonblocking(sock);
    c->idle_until = Clock::now() + kIdleTime;
    keeper_->hold(std::move(c));
    return true;
  }

  // Answers the requests the connection has sent whole, then hands it back.
  void serve(std::unique_ptr<OpenConnection> c) {
    ConnectionStream stream(*c);
    for (;;) {
      std::string head = stream.next_head();
      if (head.empty()) break;
      Connection connection;
      connection.head = &head;
      current_connection = &connection;
      bool closed = false;
      bool last = ++c->requests >= kRequestsPerConnection;
      bool answered = process_request(stream, last, closed, [](httplib::Request&) {});
      current_connection = nullptr;
      if (!answered || closed || last || connection.close_after || svr_sock_ == INVALID_SOCKET) {
        char sink[4096];
        while (connection.drop > 0) {
          ssize_t n = stream.read(sink, std::min(sizeof sink, connection.drop));
          if (n <= 0) break;
          connection.drop -= static_cast<size_t>(n);
        }
        return;  // closed with the connection
      }
    }
    c->idle_until = Clock::now() + kIdleTime;
    c->head_until = c->buffer.empty() ? Clock::time_point::max() : Clock::now() + kHeaderTime;
    keeper_->hold(std::move(c));
  }

  std::unique_ptr<Workers> workers_;
  std::unique_ptr<Keeper> keeper_;
};

// The listening socket's options. The library's own allow another socket to
// bind the same port (SO_REUSEPORT here, SO_REUSEADDR on Windows), where it
// could take the page's connections; only a quick restart on the same port
// is allowed.
void exclusive_port(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

bool carries_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

// A refusal ends the connection: whatever body the peer announced is never
// read (beyond a few bytes, see Connection::drop), so it cannot be taken for
// the next request either.
void refuse(const httplib::Request& req, httplib::Response& res, int status, std::string_view why) {
  if (current_connection) {
    current_connection->close_after = true;
    if (!req.has_header("Transfer-Encoding")) {
      size_t length = 0;
      try {
        length = std::stoul(req.get_header_value("Content-Length"));
      } catch (...) {
      }
      if (length <= kHeaderBytes) current_connection->drop = length;
    }
  }
  res.status = status;
  res.set_header("Connection", "close");
  res.set_content(bridge_error_text(why), "application/json");
}

void send(httplib::Response& res, SiteAnswer answer) {
  res.status = answer.status;
  for (auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
  std::string_view body = answer.body();
  res.set_content(body.data(), body.size(), answer.content_type.c_str());
}

void send_json(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(body), "application/json");
}

}  // namespace

struct HttpBridge::Impl {
  std::shared_future<Application*> app;  // null: start-up failed
  HttpBridgeOptions options;
  BridgeGuard guard;
  LaunchCodes codes;
  GuardedServer server;
  std::thread listener;
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = true;

  Impl(std::shared_future<Application*> a, HttpBridgeOptions o) : app(std::move(a)), options(std::move(o)) {
    guard.token = options.token.empty() ? random_token() : options.token;
    routes();
  }

  // Everything a request is judged by arrives with its headers; nothing it
  // sends after them is read until it has passed.
  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) {
    // Compressing for a loopback peer only costs time: the library picks
    // brotli at its highest quality when asked, over a second for the page's
    // script bundle. Answer uncompressed.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (!guard.host_ok(req.get_header_value("Host")) ||
        !guard.origin_ok(req.get_header_value("Origin"), req.has_header("Origin")) ||
        (current_connection && current_connection->head && !guard.origin_lines_ok(*current_connection->head))) {
      refuse(req, res, 403, "this address answers only its own page");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == "/session") {
      exchange(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Reading a picture or a page file needs no token (an <img> cannot send
    // one); anything else does, and so does anything that carries a body.
    bool open = (req.method == "GET" || req.method == "HEAD") && !carries_body(req) && req.path != "/bridge" &&
                req.path != "/launch" && req.path.rfind("/test/", 0) != 0;
    if (!open && !guard.token_ok(req.get_header_value(kTokenHeader))) {
      refuse(req, res, 403, "the call did not carry this session's token");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // POST /session with the launch code in a header: the session token, once.
  void exchange(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "POST" || carries_body(req)) {
      refuse(req, res, 400, "the launch code is exchanged by a POST without a body");
      return;
    }
    if (!codes.redeem(req.get_header_value(kLaunchHeader))) {
      refuse(req, res, 403, "this launch link has already been used or is not this program's");
      return;
    }
    send_json(res, 200, nlohmann::json{{"token", guard.token}}.dump());
  }

  void routes() {
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return check(req, res); });
    // No answer of this host may be shown inside another site's frame.
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      if (!res.has_header(kNoFraming.first)) res.set_header(kNoFraming.first, kNoFraming.second);
      if (!res.has_header("Content-Security-Policy"))
        res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    });

    server.Post("/bridge", [this](const httplib::Request& req, httplib::Response& res) {
      if (!BridgeGuard::json_content_type(req.get_header_value("Content-Type"))) {
        send_json(res, 415, bridge_error_text("the bridge takes application/json"));
        return;
      }
      // The body is read once, here; the call's arguments point into it.
      ReadCall read = read_call(req.body);
      if (read.fault == BodyFault::not_json) {
        send_json(res, 400, bridge_error_text("the body is not JSON"));
        return;
      }
      Application* started = app.get();
      if (started == nullptr) {
        send_json(res, 503, bridge_error_text(kNotStarted));
        return;
      }
      if (read.fault != BodyFault::none) {
        send_json(res, 400, bridge_error_text(kMalformedCall));
        return;
      }
      send_json(res, 200, bridge_reply_text(started->call(read.call)));
    });

    // Another window for the same session (a second start of the program,
    // or a test opening a fresh page): a new one-time launch address.
    server.Post("/launch", [this](const httplib::Request&, httplib::Response& res) {
      send_json(res, 200, nlohmann::json{{"url", launch_url()}}.dump());
    });

    if (ScriptedDialogs* scripted = options.scripted_dialogs) {
      server.Post("/test/dialogs", [scripted](const httplib::Request& req, httplib::Response& res) {
        std::vector<std::optional<std::string>> answers;
        try {
          auto j = nlohmann::json::parse(req.body);
          for (auto& a : j.at("answers")) {
            if (a.is_null()) answers.emplace_back(std::nullopt);
            else answers.emplace_back(a.get<std::string>());
          }
        } catch (const std::exception& e) {
          send_json(res, 400, bridge_error_text(e.what()));
          return;
        }
        scripted->push_answers(std::move(answers));
        send_json(res, 200, "{}");
      });
      server.Get("/test/messages", [scripted](const httplib::Request&, httplib::Response& res) {
        nlohmann::json out = nlohmann::json::array();
        for (auto& m : scripted->messages()) out.push_back({{"title", m.title}, {"text", m.text}});
        send_json(res, 200, out.dump());
      });
    }

    auto serve_file = [this](const httplib::Request& req, httplib::Response& res) {
      if (req.method == "GET" || req.method == "HEAD") {
        if (const EmbeddedFile* f = find_page_file(req.path)) {
          send(res, answer_page_file(*f));
          return;
        }
      }
      Application* started = app.get();
      send(res, answer_upload(started != nullptr ? started->file_loader().serve(req.path) : FileResponse{404, "", ""}));
    };
    server.Get(".*", serve_file);
    server.Post(".*", serve_file);
    server.Put(".*", serve_file);
    server.Delete(".*", serve_file);
  }

  std::string launch_url() { return "http://127.0.0.1:" + std::to_string(guard.port) + "/#launch=" + codes.issue(); }
};

namespace {

std::shared_future<Application*> ready(Application& app) {
  std::promise<Application*> started;
  started.set_value(&app);
  return started.get_future().share();
}

}  // namespace

HttpBridge::HttpBridge(Application& app, HttpBridgeOptions options) : HttpBridge(ready(app), std::move(options)) {}

HttpBridge::HttpBridge(std::shared_future<Application*> app, HttpBridgeOptions options)
    : impl_(std::make_unique<Impl>(std::move(app), std::move(options))) {}

HttpBridge::~HttpBridge() {
  stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

bool HttpBridge::bind(std::string* error) {
  Impl& m = *impl_;
  m.server.set_limits(static_cast<size_t>(std::max(8, m.options.max_connections)),
                      static_cast<size_t>(std::max(2, m.options.max_workers)));
  // What the answers' Keep-Alive header announces; the connection loop above
  // keeps to it.
  m.server.set_keep_alive_timeout(kIdleSeconds);
  m.server.set_keep_alive_max_count(kRequestsPerConnection);
  m.server.set_socket_options(exclusive_port);
  // Small request/answer pairs: without this, delayed ACKs add ~40 ms a call.
  m.server.set_tcp_nodelay(true);
  m.server.set_payload_max_length(64 * 1024 * 1024);

  int port = m.options.port;
  if (port == 0) {
    port = m.server.bind_to_any_port("127.0.0.1");
  } else if (!m.server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    if (error) *error = "cannot listen on 127.0.0.1" + (m.options.port ? ":" + std::to_string(m.options.port) : "");
    return false;
  }
  m.server.widen_backlog();
  m.guard.port = port;
  return true;
}

void HttpBridge::serve() {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.mutex);
    m.ended = false;
  }
  m.listener = std::thread([&m] {
    m.server.listen_after_bind();
    std::lock_guard lock(m.mutex);
    m.ended = true;
    m.ended_cv.notify_all();
  });
}

int HttpBridge::port() const { return impl_->guard.port; }

std::string HttpBridge::new_launch_url() { return impl_->launch_url(); }

void HttpBridge::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->ended_cv.wait(lock, [&] { return impl_->ended; });
}

void HttpBridge::stop() {
  Impl& m = *impl_;
  // Called just after serve(), the server may not be running yet, and then
  // its stop() would do nothing.
  for (;;) {
    {
      std::lock_guard lock(m.mutex);
      if (m.ended) return;
    }
    if (m.server.is_running()) break;
    std::this_thread::yield();
  }
  m.server.stop();
}

}  // namespace pelmora
