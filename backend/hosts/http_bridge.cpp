#include "hosts/http_bridge.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "hosts/bridge_guard.h"
#include "hosts/site_answers.h"
#include "platform/scripted/scripted_dialogs.h"

namespace pelmora {

namespace {

constexpr const char* kTokenHeader = "X-Pelmora-Token";
constexpr const char* kLaunchHeader = "X-Pelmora-Launch";

// A thread for every connection being served, made when no idle one is
// waiting, up to a limit. The library's own pool has a fixed number of
// threads, and a connection holds its thread for as long as it is open: a
// few dozen peers that send half a request and stall would leave none for
// the page.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && threads_.size() < limit_) {
      threads_.emplace_back([this] { work(); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    // No job is queued once the accepting loop has ended, so the list of
    // threads no longer changes.
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return !jobs_.empty() || closing_; });
      --idle_;
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool closing_ = false;
};

// Limits on what a peer may send before its request has been judged.
constexpr size_t kHeaderBytes = 64 * 1024;
constexpr auto kHeaderTime = std::chrono::seconds(10);
// No byte for this long ends a connection and frees its thread. Between calls
// the page's connection stays open that long: a new connection costs several
// milliseconds under Windows, a call on an open one well under one.
constexpr time_t kIdleSeconds = 5;
constexpr size_t kRequestsPerConnection = 100000;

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

// A request's line and headers are read with a limit on their size and on
// the time they take, so a peer that trickles them in cannot hold its thread
// for ever nor make the library buffer without end.
class GuardedStream final : public httplib::Stream {
 public:
  explicit GuardedStream(httplib::Stream& socket) : socket_(socket) {}

  void begin_request() {
    in_headers_ = true;
    header_bytes_ = 0;
    started_ = false;
    head_.clear();
  }
  void headers_done() { in_headers_ = false; }
  // The request's head as it came, for the checks the parsed headers cannot
  // answer (BridgeGuard::origin_lines_ok).
  const std::string& head() const { return head_; }
  // The head was too long, too slow, or cut short: the connection is done.
  bool head_failed() const { return head_failed_; }

  bool is_readable() const override { return socket_.is_readable(); }
  bool is_writable() const override { return socket_.is_writable(); }
  ssize_t read(char* ptr, size_t size) override {
    if (!in_headers_) return socket_.read(ptr, size);
    auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      deadline_ = now + kHeaderTime;
    }
    if (header_bytes_ >= kHeaderBytes || (header_bytes_ > 0 && now > deadline_)) {
      head_failed_ = true;
      return -1;
    }
    ssize_t n = socket_.read(ptr, std::min(size, kHeaderBytes - header_bytes_));
    if (n > 0) {
      header_bytes_ += static_cast<size_t>(n);
      head_.append(ptr, static_cast<size_t>(n));
    } else if (header_bytes_ > 0) head_failed_ = true;  // a head cut short: nothing more will come
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override { return socket_.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { socket_.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { socket_.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return socket_.socket(); }

 private:
  httplib::Stream& socket_;
  bool in_headers_ = true;
  bool started_ = false;
  bool head_failed_ = false;
  size_t header_bytes_ = 0;
  std::string head_;
  std::chrono::steady_clock::time_point deadline_;
};

// The library's server with its connection loop replaced: each request's
// head is read through a GuardedStream, and a connection ends after a
// refusal, after a head over the limits, or when idle.
class GuardedServer final : public httplib::Server {
 public:
  // The library listens with a queue of 5 connections not yet accepted; a
  // burst of new connections beyond that waits a second for the peer to try
  // again. Listening again only sets a longer queue (Linux; Windows keeps the
  // first).
  void widen_backlog() { ::listen(svr_sock_, 128); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool ok =
        httplib::detail::process_client_socket(sock, kIdleSeconds, 0, kIdleSeconds, 0, [this](httplib::Stream& socket) {
          GuardedStream stream(socket);
          Connection connection;
          connection.head = &stream.head();
          current_connection = &connection;
          for (size_t n = 0; n < kRequestsPerConnection && svr_sock_ != INVALID_SOCKET; ++n) {
            stream.begin_request();
            bool closed = false;
            bool answered = process_request(stream, n + 1 == kRequestsPerConnection, closed,
                                            [&stream](httplib::Request&) { stream.headers_done(); });
            if (!answered || closed || connection.close_after || stream.head_failed()) break;
          }
          char sink[4096];
          while (connection.drop > 0) {
            ssize_t n = socket.read(sink, std::min(sizeof sink, connection.drop));
            if (n <= 0) break;
            connection.drop -= static_cast<size_t>(n);
          }
          current_connection = nullptr;
          return true;
        });
    httplib::detail::close_socket(sock);
    return ok;
  }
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
      if (!nlohmann::json::accept(req.body)) {
        send_json(res, 400, bridge_error_text("the body is not JSON"));
        return;
      }
      Application* started = app.get();
      if (started == nullptr) {
        send_json(res, 503, bridge_error_text(kNotStarted));
        return;
      }
      bool malformed = false;
      Reply r = started->call_request(req.body, &malformed);
      send_json(res, malformed ? 400 : 200, malformed ? bridge_error_text(r.error) : bridge_reply_text(r));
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
  size_t limit = static_cast<size_t>(std::max(8, m.options.max_connections));
  m.server.new_task_queue = [limit] { return new ConnectionThreads(limit); };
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
