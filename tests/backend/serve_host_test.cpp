// The browser host as a real child process: bridge answers, request guards,
// the uploads handler's confinement, start-up order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "test_support.h"

using namespace pelmora::testing;
using Json = nlohmann::json;

namespace {

// A connection to the server that sends `text` and nothing more; -1 when
// the connection fails.
int connect_and_send(int port, const std::string& text) {
  // The socket is left blocking, so connect and send wait. MSG_NOSIGNAL makes a write to a
  // connection the server has already closed return an error instead of raising SIGPIPE, and that
  // error is ignored because each test judges only what it reads back.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  // The caller owns the returned descriptor and must close it. The write side is never shut down,
  // so the server can tell where the request ends only by parsing it.
  return fd;
}

// Everything the server sends until it closes the connection.
std::string read_to_end(int fd) {
  // The loop runs until read returns 0 (the server closed) or a negative error, so this blocks for
  // as long as the server keeps the connection open.
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) resp.append(buf, static_cast<size_t>(n));
  return resp;
}

// Reads the number after the nine-character status-line prefix: "HTTP/1.1 403 Forbidden" gives
// 403. Any other text, including an empty answer from a dropped connection, gives 0.
int status_of(const std::string& resp) { return resp.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(resp.c_str() + 9) : 0; }

// Sends one raw HTTP request (so paths go out exactly as written) and returns
// the status and the whole response text.
std::pair<int, std::string> raw_http(int port, const std::string& request) {
  // A failed connection reports status 0 with empty text. That equals no expected status, but it
  // does satisfy the checks that only require "not 200".
  int fd = connect_and_send(port, request);
  if (fd < 0) return {0, ""};
  std::string resp = read_to_end(fd);
  close(fd);
  return {status_of(resp), resp};
}

// The value of a response header ("<none>" when absent).
std::string header_of(const std::string& resp, const std::string& name) {
  // Only the head is searched; when there is no blank line, npos makes substr keep the whole text.
  // The key begins with CRLF, so the status line is skipped and a longer name that merely ends in
  // the wanted one cannot match. Names are compared case-sensitively.
  std::string head = resp.substr(0, resp.find("\r\n\r\n"));
  std::string key = "\r\n" + name + ": ";
  auto p = head.find(key);
  if (p == std::string::npos) return "<none>";
  p += key.size();
  // The value runs to the next CRLF. For the last header find gives npos, and substr then runs to
  // the end of the head.
  return head.substr(p, head.find("\r\n", p) - p);
}

// By default the Host is the loopback address with the server's port; tests pass their own Host to
// check refusal. Connection: close asks the server to end the connection after answering, which is
// what lets read_to_end return.
std::pair<int, std::string> get(int port, const std::string& path, const std::string& host = "") {
  std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
  return raw_http(port, "GET " + path + " HTTP/1.1\r\nHost: " + h + "\r\nConnection: close\r\n\r\n");
}

// Returns the text after the 8-character "#launch=" marker, or empty when the URL has no such
// fragment.
std::string launch_code_of(const std::string& url) {
  auto p = url.find("#launch=");
  return p == std::string::npos ? "" : url.substr(p + 8);
}

// The body is everything after the first blank line, taken as sent, with no chunked decoding.
std::string body_of(const std::string& resp) {
  auto p = resp.find("\r\n\r\n");
  return p == std::string::npos ? "" : resp.substr(p + 4);
}

// Each test gets a fresh temporary home with a server child started on it in SetUp. Members are
// destroyed in reverse order, so the server stops before the home directory is removed.
class ServeHost : public ::testing::Test {
 protected:
  TempDir home;
  std::unique_ptr<ServeProcess> serve;
  void SetUp() override { serve = std::make_unique<ServeProcess>(home.path()); }
  // The request is spliced together without escaping, so object and method must be plain words and
  // args must already be JSON array text. A non-200 answer is reported but still parsed, and a
  // body that is not JSON makes parse throw.
  Json call(const std::string& object, const std::string& method, const std::string& args) {
    auto [status, body] =
        serve->bridge(R"({"object":")" + object + R"(","method":")" + method + R"(","args":)" + args + "}");
    EXPECT_EQ(status, 200) << body;
    return Json::parse(body);
  }
};

}  // namespace

TEST_F(ServeHost, FirstCallsSeeMigratedTablesAndResultsHaveTheirShapes) {
  // Issued at once after start: the migration must already be complete.
  EXPECT_EQ(call("ModelsCollection", "ListCategories", "[]"), Json::parse(R"({"result":[]})"));
  EXPECT_EQ(call("ModelsCollection", "CountInvoices", "[]"), Json::parse(R"({"result":0})"));
  // CreateCategory answers null on success. Deleting an id that is not there comes back as an
  // error member under status 200, not as an HTTP error.
  EXPECT_EQ(call("ModelsCollection", "CreateCategory", R"(["Drinks","",{}])"), Json::parse(R"({"result":null})"));
  EXPECT_EQ(call("ModelsCollection", "DeleteCategory", "[99]"), Json::parse(R"({"error":"record not found"})"));
  // A call with missing arguments also comes back as an error member, since call has already
  // checked for status 200.
  auto r = call("ModelsCollection", "DeleteCategory", "[]");
  EXPECT_TRUE(r.contains("error"));
  // Start-up has made the data folder and both subfolders with mode 0755. Masking with perms::all
  // drops the setuid, setgid and sticky bits before the comparison.
  for (const char* dir : {".korvane", ".korvane/cache", ".korvane/uploads"}) {
    auto st = std::filesystem::status(home.file(dir));
    EXPECT_TRUE(std::filesystem::is_directory(st)) << dir;
    EXPECT_EQ(st.permissions() & std::filesystem::perms::all, std::filesystem::perms(0755)) << dir;
  }
  EXPECT_TRUE(std::filesystem::exists(home.file(".korvane/db.sqlite")));
}

// Each async task opens its own client through bridge, so the two calls are in flight together.
// Comparing the exact body text checks that each answer is whole and belongs to its own call.
TEST_F(ServeHost, TwoCallsInParallelBothAnswer) {
  auto a = std::async(std::launch::async, [&] {
    return serve->bridge(R"({"object":"ModelsCollection","method":"ListProducts","args":[]})");
  });
  auto b = std::async(std::launch::async, [&] {
    return serve->bridge(R"({"object":"ModelsCollection","method":"ListInvoices","args":["all","",""]})");
  });
  EXPECT_EQ(a.get(), (std::pair<int, std::string>{200, R"({"result":[]})"}));
  EXPECT_EQ(b.get(), (std::pair<int, std::string>{200, R"({"result":[]})"}));
}

TEST_F(ServeHost, GuardsTheBridge) {
  const std::string body = R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})";
  // The case list checks several things. A wrong, empty or extended token is refused. A Host
  // without its port is refused, and so are foreign names and an Origin of "null". A wrong
  // Content-Type gets 415. Loopback by address or by localhost, with a matching Origin, is
  // accepted.
  const std::string port = std::to_string(serve->port());
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {{{"X-Pelmora-Token", ""}}, 403},
      {{{"X-Pelmora-Token", "wrong"}}, 403},
      {{{"X-Pelmora-Token", serve->token() + "x"}}, 403},
      {{{"Host", "evil.example:" + port}}, 403},
      {{{"Host", "127.0.0.1"}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Content-Type", "text/plain"}}, 415},
      {{{"Origin", "http://127.0.0.1:" + port}}, 200},
      {{{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 200},
  };
  // Only a case's first header goes into the failure message, which is enough to tell the cases
  // apart.
  for (auto& c : cases) {
    auto [status, resp] = serve->bridge(body, c.headers);
    EXPECT_EQ(status, c.status) << (c.headers.empty() ? "" : c.headers[0].first + ": " + c.headers[0].second);
  }
  // Once the guards pass, text that is not JSON, or a request with no method and args, gets 400.
  EXPECT_EQ(serve->bridge("{not json").first, 400);
  EXPECT_EQ(serve->bridge(R"({"object":"ModelsCollection"})").first, 400);
  // A rejected request ran nothing.
  EXPECT_EQ(serve
                ->bridge(R"({"object":"ModelsCollection","method":"CreateCategory","args":["x","",{}]})",
                         {{"X-Pelmora-Token", "wrong"}})
                .first,
            403);
  // Had the refused CreateCategory run, this list would hold one category.
  EXPECT_EQ(call("ModelsCollection", "ListCategories", "[]")["result"].size(), 0u);
}

TEST_F(ServeHost, ServedFilesNeverCarryTheToken) {
  auto [status, resp] = get(serve->port(), "/");
  ASSERT_EQ(status, 200);
  // Neither the index page nor, below, its script may contain the token.
  EXPECT_EQ(resp.find(serve->token()), std::string::npos);
  EXPECT_EQ(header_of(resp, "Cache-Control"), "no-store");
  // Finds the page's script reference so that the served script can be fetched and checked as
  // well.
  auto script = resp.find("src=\"./assets/");
  ASSERT_NE(script, std::string::npos);
  auto end = resp.find('"', script + 5);
  std::string path = resp.substr(script + 6, end - script - 6);
  path = path.substr(1);  // "./assets/x.js" -> "/assets/x.js"
  auto [s2, js] = get(serve->port(), path);
  EXPECT_EQ(s2, 200) << path;
  EXPECT_EQ(header_of(js, "Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(js.find(serve->token()), std::string::npos);
  // A foreign Host cannot read the page either (DNS rebinding).
  EXPECT_EQ(get(serve->port(), "/", "evil.example:" + std::to_string(serve->port())).first, 403);
}

TEST_F(ServeHost, LaunchCodeBuysTheTokenOnceAndOnlyFromThePagesOwnAddress) {
  const std::string port = std::to_string(serve->port());
  // The URL the child printed at start is the loopback address with the port, followed by a launch
  // code in the fragment.
  ASSERT_EQ(serve->launch_url().rfind("http://127.0.0.1:" + port + "/#launch=", 0), 0u) << serve->launch_url();
  // exchange sends POST /session with the launch-code header and no token. extra is spliced in
  // before Connection, so an extra that ends in a blank line followed by text adds a body.
  auto exchange = [&](const std::string& code, const std::string& extra = "") {
    return raw_http(serve->port(), "POST /session HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                       "\r\nX-Pelmora-Launch: " + code + "\r\n" + extra + "Connection: close\r\n\r\n");
  };
  // A holder of the token may ask for another launch address (a second window).
  auto [minted_status, minted] = serve->post("/launch", "");
  ASSERT_EQ(minted_status, 200) << minted;
  // The minted code is the fragment of the returned url and must be 32 characters long.
  std::string second = launch_code_of(Json::parse(minted).at("url").get<std::string>());
  ASSERT_EQ(second.size(), 32u);

  // Refused exchanges spend nothing.
  struct Case {
    // The cases cover empty, unknown and one-character-too-long codes, and a right code from a
    // foreign or null Origin, all refused with 403. A right code sent with a body gets 400. The
    // later loop shows that none of these spent the code, because each code then succeeds once.
    std::string code;
    std::string extra;
    int status;
  } refused[] = {
      {"", "", 403},
      {"0123456789abcdef0123456789abcdef", "", 403},
      {second + "0", "", 403},
      {second, "Origin: http://evil.example\r\n", 403},
      {second, "Origin: null\r\n", 403},
      {second, "Content-Length: 2\r\n\r\n{}", 400},
  };
  for (const Case& c : refused) {
    auto [status, resp] = exchange(c.code, c.extra);
    EXPECT_EQ(status, c.status) << c.code << " " << c.extra;
    // Refused exchanges must never echo the token.
    EXPECT_EQ(resp.find(serve->token()), std::string::npos) << c.code << " " << c.extra;
  }
  // A GET of the exchange path is answered 400, not 403.
  EXPECT_EQ(get(serve->port(), "/session").first, 400);

  // Both the start-up code and the minted code are exchanged with the page's own Origin. Each must
  // then fail with 403 when reused, here sent without an Origin.
  for (const std::string& code : {launch_code_of(serve->launch_url()), second}) {
    auto [status, resp] = exchange(code, "Origin: http://127.0.0.1:" + port + "\r\n");
    ASSERT_EQ(status, 200) << resp;
    EXPECT_EQ(Json::parse(body_of(resp)), (Json{{"token", serve->token()}}));
    EXPECT_EQ(header_of(resp, "Cache-Control"), "no-store");
    EXPECT_EQ(exchange(code).first, 403) << "a code is good once";
  }
  // Asking for a launch address needs the token itself.
  EXPECT_EQ(
      raw_http(serve->port(), "POST /launch HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n")
          .first,
      403);
}

// Nothing is read of a request that is refused: the answer comes while the
// peer has sent only the head of a request announcing a huge body.
TEST_F(ServeHost, RefusedRequestsAreAnsweredBeforeTheirBodyIsRead) {
  const std::string port = std::to_string(serve->port());
  // Sixty million bytes are announced but none are sent. If the server waited for the body,
  // read_to_end would block until the hang watch ended the run.
  const std::string huge = "Content-Length: 60000000\r\nContent-Type: application/json\r\n";
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  // There is one case per guard: token, origin and host, a body where none is allowed, and a
  // chunked transfer coding.
  struct Case {
    const char* why;
    std::string head;
  } cases[] = {
      {"no token", "POST /bridge HTTP/1.1\r\n" + host + huge},
      {"a wrong token", "POST /bridge HTTP/1.1\r\n" + host + "X-Pelmora-Token: wrong\r\n" + huge},
      {"a foreign origin", "POST /bridge HTTP/1.1\r\n" + host +
                               "Origin: http://evil.example\r\nX-Pelmora-Token: " + serve->token() + "\r\n" + huge},
      {"a foreign host", "POST /bridge HTTP/1.1\r\nHost: evil.example:" + port +
                             "\r\nX-Pelmora-Token: " + serve->token() + "\r\n" + huge},
      {"a body to a page file", "GET / HTTP/1.1\r\n" + host + huge},
      {"a body to the uploads handler", "PUT /x.png HTTP/1.1\r\n" + host + huge},
      {"a chunked body", "POST /bridge HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n"},
      {"a body to the launch exchange", "POST /session HTTP/1.1\r\n" + host + "X-Pelmora-Launch: 00\r\n" + huge},
  };
  for (const Case& c : cases) {
    // The head ends with its blank line and no body byte follows.
    int fd = connect_and_send(serve->port(), c.head + "\r\n");
    ASSERT_GE(fd, 0);
    std::string resp = read_to_end(fd);  // returns only once the server has closed
    close(fd);
    // Any 4xx is accepted, but the answer must say Connection: close, and the server really
    // closing is what lets read_to_end return.
    EXPECT_EQ(status_of(resp) / 100, 4) << c.why << "\n" << resp;
    EXPECT_EQ(header_of(resp, "Connection"), "close") << c.why;
  }
  // The server still answers normally after all the refusals.
  EXPECT_EQ(call("ModelsCollection", "CountInvoices", "[]"), Json::parse(R"({"result":0})"));
}

// A head longer than any the page sends ends its connection unanswered or
// refused; the next request is served as usual.
TEST_F(ServeHost, OversizedRequestHeadsAreCutOff) {
  const std::string port = std::to_string(serve->port());
  // The first case puts 200 KiB in the request line and never sends a blank line. The second puts
  // 200 KiB in one header of an otherwise complete head.
  for (const std::string& head :
       {"GET /" + std::string(200 * 1024, 'a') + " HTTP/1.1\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX: " + std::string(200 * 1024, 'a') + "\r\n\r\n"}) {
    int fd = connect_and_send(serve->port(), head);
    ASSERT_GE(fd, 0);
    std::string resp = read_to_end(fd);
    close(fd);
    // Either an error status or a dropped connection (status 0) passes.
    EXPECT_NE(status_of(resp), 200) << resp.substr(0, 200);
  }
  EXPECT_EQ(call("ModelsCollection", "CountInvoices", "[]"), Json::parse(R"({"result":0})"));
}

// Peers that open connections and stall hold none of the room the page's
// calls need, and are closed in the end.
TEST_F(ServeHost, StalledConnectionsDoNotHoldUpTheBridge) {
  // The request head is cut off in the middle of the Host value.
  const std::string half = "POST /bridge HTTP/1.1\r\nHost: 127.0";
  std::vector<int> stalled;
  // Opens sixty connections, alternating between sending no bytes at all and sending the half
  // head.
  for (int i = 0; i < 60; ++i) {
    int fd = connect_and_send(serve->port(), i % 2 ? half : "");
    ASSERT_GE(fd, 0);
    stalled.push_back(fd);
  }
  // This call must be answered while all sixty are still held open.
  EXPECT_EQ(call("ModelsCollection", "CountInvoices", "[]"), Json::parse(R"({"result":0})"));
  // The call did not wait for the stalled connections to be given up: all
  // are still open, with nothing to read.
  for (int fd : stalled) {
    // A poll with a zero timeout that returns 0 means the socket has neither data nor a hangup
    // yet.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
  }
  // In the end the server gives up on each (with a 400 for half a request).
  for (int fd : stalled) {
    // read_to_end blocks until the server closes each connection. One that sent nothing may get an
    // empty answer, which reads as status 0.
    std::string resp = read_to_end(fd);
    EXPECT_NE(status_of(resp), 200) << resp;
    close(fd);
  }
}

TEST_F(ServeHost, EveryAnswerForbidsFraming) {
  write_file(home.file(".korvane/uploads/20240731140509.PNG"), std::string("\x89PNG\r\n\x1a\n", 8));
  const std::string port = std::to_string(serve->port());
  // The page policy limits scripts, connections and frames to the server's own origin. Uploads get
  // a sandboxed policy that allows images from self only.
  const std::string page_policy =
      "default-src 'self' pelmora:; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; script-src 'self'; connect-src 'self'; frame-ancestors 'none'";
  const std::string upload_policy =
      "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; frame-ancestors 'none'";
  struct Case {
    std::string request;
    int status;
    std::string policy;
  } cases[] = {
      {"GET / HTTP/1.1", 200, page_policy},
      {"GET /index.html HTTP/1.1", 200, page_policy},
      {"GET /20240731140509.PNG HTTP/1.1", 200, upload_policy},
      {"GET /nothing.png HTTP/1.1", 400, upload_policy},
      {"POST /bridge HTTP/1.1", 403, "frame-ancestors 'none'"},
  };
  // Every answer must carry both framing headers: pages, an upload, a missing upload's 400 and the
  // bridge's 403. The bridge refusal carries frame-ancestors alone.
  for (const Case& c : cases) {
    // These requests carry no token, which is why the bridge case is 403.
    auto [status, resp] =
        raw_http(serve->port(), c.request + "\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status, c.status) << c.request;
    EXPECT_EQ(header_of(resp, "X-Frame-Options"), "DENY") << c.request;
    EXPECT_EQ(header_of(resp, "Content-Security-Policy"), c.policy) << c.request;
  }
}

TEST_F(ServeHost, UploadsHandlerStaysInsideTheUploadsDirectory) {
  // Sets up three files: an eight-byte file inside uploads, a file one level above uploads, and a
  // symlink inside uploads that points to that file.
  write_file(home.file(".korvane/uploads/20240731140509.PNG"), std::string("\x89PNG\r\n\x1a\n", 8));
  write_file(home.file(".korvane/secret.txt"), "secret");
  std::filesystem::create_symlink(home.file(".korvane/secret.txt"), home.file(".korvane/uploads/link.txt"));
  auto [status, resp] = get(serve->port(), "/20240731140509.PNG");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body_of(resp), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(resp.find("Content-Type: image/png"), std::string::npos);
  EXPECT_NE(resp.find("X-Content-Type-Options: nosniff"), std::string::npos);

  // A missing upload is 400 with a plain message naming the file, not 404.
  auto missing = get(serve->port(), "/nothing.png");
  EXPECT_EQ(missing.first, 400);
  EXPECT_EQ(body_of(missing.second), "Could not load file nothing.png");

  // Each path tries to reach outside uploads: dot-dot in plain or percent-encoded form, a doubled
  // or encoded leading slash, the symlink, and a climb through a subfolder name. All must get the
  // same message form and none may return a system account file.
  for (const char* path :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/..%2fsecret.txt", "//etc/passwd",
        "/%2fetc%2fpasswd", "/link.txt", "/./../db.sqlite", "/cache/../../secret.txt"}) {
    auto r = get(serve->port(), path);
    EXPECT_EQ(r.first, 400) << path;
    EXPECT_EQ(body_of(r.second).rfind("Could not load file ", 0), 0u) << path;
    EXPECT_EQ(body_of(r.second).find("root:"), std::string::npos) << path;
  }
}

TEST(StartUp, BasePathOccupiedByAPlainFileEndsWithStatusOneAndADatedLine) {
  TempDir home;
  write_file(home.file(".korvane"), "not a directory");
  // Redirections apply left to right. 2>&1 points stderr at the pipe, then stdout goes to
  // /dev/null, so only the child's stderr is read.
  std::string cmd = "HOME='" + home.path() + "' '" PELMORA_SERVE_BIN "' --port 0 2>&1 >/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the child and returns its wait status.
  int st = pclose(p);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  // "2024/07/31 18:22:11 Failed to create base directory: <error>"
  EXPECT_TRUE(
      std::regex_search(out, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Failed to create base directory: .+)")))
      << out;
  // The plain file in the way must be left exactly as it was.
  EXPECT_EQ(read_file(home.file(".korvane")), "not a directory");
}

TEST(StartUp, MissingUploadsDirectoryIsMadeAgainAndTheDatabaseReused) {
  TempDir home;
  {
    // The first server is stopped when this scope ends, before uploads is removed and the second
    // server starts on the same home.
    ServeProcess s(home.path());
    EXPECT_EQ(s.bridge(R"({"object":"ModelsCollection","method":"CreateInvoice","args":["a","",0,true,{}]})").first,
              200);
  }
  std::filesystem::remove_all(home.file(".korvane/uploads"));
  ServeProcess s(home.path());
  auto [status, body] = s.bridge(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})");
  // The invoice made by the first run is still counted, so the database was reused, while uploads
  // was made again.
  EXPECT_EQ(body, R"({"result":1})");
  EXPECT_TRUE(std::filesystem::is_directory(home.file(".korvane/uploads")));
}
