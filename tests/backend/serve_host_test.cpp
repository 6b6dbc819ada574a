// The browser host as a real child process: bridge answers, request guards,
// the uploads handler's confinement, start-up order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "test_support.h"

using namespace pelmora::testing;
using Json = nlohmann::json;

namespace {

// A connection to the server that sends `text` and nothing more; -1 when
// the connection fails.
int connect_and_send(int port, const std::string& text) {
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
  return fd;
}

// Everything the server sends until it closes the connection.
std::string read_to_end(int fd) {
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) resp.append(buf, static_cast<size_t>(n));
  return resp;
}

int status_of(const std::string& resp) { return resp.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(resp.c_str() + 9) : 0; }

// Sends one raw HTTP request (so paths go out exactly as written) and returns
// the status and the whole response text.
std::pair<int, std::string> raw_http(int port, const std::string& request) {
  int fd = connect_and_send(port, request);
  if (fd < 0) return {0, ""};
  std::string resp = read_to_end(fd);
  close(fd);
  return {status_of(resp), resp};
}

// The value of a response header ("<none>" when absent).
std::string header_of(const std::string& resp, const std::string& name) {
  std::string head = resp.substr(0, resp.find("\r\n\r\n"));
  std::string key = "\r\n" + name + ": ";
  auto p = head.find(key);
  if (p == std::string::npos) return "<none>";
  p += key.size();
  return head.substr(p, head.find("\r\n", p) - p);
}

std::pair<int, std::string> get(int port, const std::string& path, const std::string& host = "") {
  std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
  return raw_http(port, "GET " + path + " HTTP/1.1\r\nHost: " + h + "\r\nConnection: close\r\n\r\n");
}

std::string launch_code_of(const std::string& url) {
  auto p = url.find("#launch=");
  return p == std::string::npos ? "" : url.substr(p + 8);
}

std::string body_of(const std::string& resp) {
  auto p = resp.find("\r\n\r\n");
  return p == std::string::npos ? "" : resp.substr(p + 4);
}

class ServeHost : public ::testing::Test {
 protected:
  TempDir home;
  std::unique_ptr<ServeProcess> serve;
  void SetUp() override { serve = std::make_unique<ServeProcess>(home.path()); }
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
  EXPECT_EQ(call("ModelsCollection", "CreateCategory", R"(["Drinks","",{}])"), Json::parse(R"({"result":null})"));
  EXPECT_EQ(call("ModelsCollection", "DeleteCategory", "[99]"), Json::parse(R"({"error":"record not found"})"));
  auto r = call("ModelsCollection", "DeleteCategory", "[]");
  EXPECT_TRUE(r.contains("error"));
  for (const char* dir : {".korvane", ".korvane/cache", ".korvane/uploads"}) {
    auto st = std::filesystem::status(home.file(dir));
    EXPECT_TRUE(std::filesystem::is_directory(st)) << dir;
    EXPECT_EQ(st.permissions() & std::filesystem::perms::all, std::filesystem::perms(0700)) << dir;
  }
  EXPECT_TRUE(std::filesystem::exists(home.file(".korvane/db.sqlite")));
}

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
  for (auto& c : cases) {
    auto [status, resp] = serve->bridge(body, c.headers);
    EXPECT_EQ(status, c.status) << (c.headers.empty() ? "" : c.headers[0].first + ": " + c.headers[0].second);
  }
  // Origins the HTTP library would drop or hide: an empty one, a second one.
  struct RawCase {
    std::string origin_lines;
    int status;
  } raw[] = {
      {"Origin:\r\n", 403},
      {"Origin: \r\n", 403},
      {"Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", 403},
      {"Origin: http://127.0.0.1:" + port + "\r\n", 200},
      {"", 200},
  };
  for (const RawCase& c : raw) {
    auto [status, resp] = raw_http(
        serve->port(), "POST /bridge HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Pelmora-Token: " + serve->token() +
                           "\r\n" + c.origin_lines + "Content-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_EQ(status, c.status) << c.origin_lines << resp;
  }
  EXPECT_EQ(serve->bridge("{not json").first, 400);
  EXPECT_EQ(serve->bridge(R"({"object":"ModelsCollection"})").first, 400);
  // A rejected request ran nothing.
  EXPECT_EQ(serve
                ->bridge(R"({"object":"ModelsCollection","method":"CreateCategory","args":["x","",{}]})",
                         {{"X-Pelmora-Token", "wrong"}})
                .first,
            403);
  EXPECT_EQ(call("ModelsCollection", "ListCategories", "[]")["result"].size(), 0u);
}

TEST_F(ServeHost, ServedFilesNeverCarryTheToken) {
  auto [status, resp] = get(serve->port(), "/");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(resp.find(serve->token()), std::string::npos);
  EXPECT_EQ(header_of(resp, "Cache-Control"), "no-store");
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
  ASSERT_EQ(serve->launch_url().rfind("http://127.0.0.1:" + port + "/#launch=", 0), 0u) << serve->launch_url();
  auto exchange = [&](const std::string& code, const std::string& extra = "") {
    return raw_http(serve->port(), "POST /session HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                       "\r\nX-Pelmora-Launch: " + code + "\r\n" + extra + "Connection: close\r\n\r\n");
  };
  // A holder of the token may ask for another launch address (a second window).
  auto [minted_status, minted] = serve->post("/launch", "");
  ASSERT_EQ(minted_status, 200) << minted;
  std::string second = launch_code_of(Json::parse(minted).at("url").get<std::string>());
  ASSERT_EQ(second.size(), 32u);

  // Refused exchanges spend nothing.
  struct Case {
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
    EXPECT_EQ(resp.find(serve->token()), std::string::npos) << c.code << " " << c.extra;
  }
  EXPECT_EQ(get(serve->port(), "/session").first, 400);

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
  const std::string huge = "Content-Length: 60000000\r\nContent-Type: application/json\r\n";
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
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
    int fd = connect_and_send(serve->port(), c.head + "\r\n");
    ASSERT_GE(fd, 0);
    std::string resp = read_to_end(fd);  // returns only once the server has closed
    close(fd);
    EXPECT_EQ(status_of(resp) / 100, 4) << c.why << "\n" << resp;
    EXPECT_EQ(header_of(resp, "Connection"), "close") << c.why;
  }
  EXPECT_EQ(call("ModelsCollection", "CountInvoices", "[]"), Json::parse(R"({"result":0})"));
}

// A head longer than any the page sends ends its connection unanswered or
// refused; the next request is served as usual.
TEST_F(ServeHost, OversizedRequestHeadsAreCutOff) {
  const std::string port = std::to_string(serve->port());
  for (const std::string& head :
       {"GET /" + std::string(200 * 1024, 'a') + " HTTP/1.1\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX: " + std::string(200 * 1024, 'a') + "\r\n\r\n"}) {
    int fd = connect_and_send(serve->port(), head);
    ASSERT_GE(fd, 0);
    std::string resp = read_to_end(fd);
    close(fd);
    EXPECT_NE(status_of(resp), 200) << resp.substr(0, 200);
  }
  EXPECT_EQ(call("ModelsCollection", "CountInvoices", "[]"), Json::parse(R"({"result":0})"));
}

// Peers that open connections and stall hold none of the room the page's
// calls need, and are closed in the end.
TEST_F(ServeHost, StalledConnectionsDoNotHoldUpTheBridge) {
  const std::string half = "POST /bridge HTTP/1.1\r\nHost: 127.0";
  std::vector<int> stalled;
  for (int i = 0; i < 60; ++i) {
    int fd = connect_and_send(serve->port(), i % 2 ? half : "");
    ASSERT_GE(fd, 0);
    stalled.push_back(fd);
  }
  EXPECT_EQ(call("ModelsCollection", "CountInvoices", "[]"), Json::parse(R"({"result":0})"));
  // The call did not wait for the stalled connections to be given up: all
  // are still open, with nothing to read.
  for (int fd : stalled) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
  }
  // In the end the server gives up on each (with a 400 for half a request).
  for (int fd : stalled) {
    std::string resp = read_to_end(fd);
    EXPECT_NE(status_of(resp), 200) << resp;
    close(fd);
  }
}

TEST_F(ServeHost, EveryAnswerForbidsFraming) {
  write_file(home.file(".korvane/uploads/20240731140509.PNG"), std::string("\x89PNG\r\n\x1a\n", 8));
  const std::string port = std::to_string(serve->port());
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
  for (const Case& c : cases) {
    auto [status, resp] =
        raw_http(serve->port(), c.request + "\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status, c.status) << c.request;
    EXPECT_EQ(header_of(resp, "X-Frame-Options"), "DENY") << c.request;
    EXPECT_EQ(header_of(resp, "Content-Security-Policy"), c.policy) << c.request;
  }
}

TEST_F(ServeHost, UploadsHandlerStaysInsideTheUploadsDirectory) {
  write_file(home.file(".korvane/uploads/20240731140509.PNG"), std::string("\x89PNG\r\n\x1a\n", 8));
  write_file(home.file(".korvane/secret.txt"), "secret");
  std::filesystem::create_symlink(home.file(".korvane/secret.txt"), home.file(".korvane/uploads/link.txt"));
  auto [status, resp] = get(serve->port(), "/20240731140509.PNG");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body_of(resp), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(resp.find("Content-Type: image/png"), std::string::npos);
  EXPECT_NE(resp.find("X-Content-Type-Options: nosniff"), std::string::npos);

  auto missing = get(serve->port(), "/nothing.png");
  EXPECT_EQ(missing.first, 400);
  EXPECT_EQ(body_of(missing.second), "Could not load file nothing.png");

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
  std::string cmd = "HOME='" + home.path() + "' '" PELMORA_SERVE_BIN "' --port 0 2>&1 >/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int st = pclose(p);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  // "2024/07/31 18:22:11 Failed to create base directory: <error>"
  EXPECT_TRUE(
      std::regex_search(out, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Failed to create base directory: .+)")))
      << out;
  EXPECT_EQ(read_file(home.file(".korvane")), "not a directory");
}

TEST(StartUp, MissingUploadsDirectoryIsMadeAgainAndTheDatabaseReused) {
  TempDir home;
  {
    ServeProcess s(home.path());
    EXPECT_EQ(s.bridge(R"({"object":"ModelsCollection","method":"CreateInvoice","args":["a","",0,true,{}]})").first,
              200);
  }
  std::filesystem::remove_all(home.file(".korvane/uploads"));
  ServeProcess s(home.path());
  auto [status, body] = s.bridge(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})");
  EXPECT_EQ(body, R"({"result":1})");
  EXPECT_TRUE(std::filesystem::is_directory(home.file(".korvane/uploads")));
}

// The session token is given through the environment, which only this user
// can read; a command line is shown to every user of the machine.
TEST(StartUp, TheTokenComesFromTheEnvironmentAndNeverFromTheCommandLine) {
  TempDir home;
  {
    ServeProcess s(home.path());  // PELMORA_TOKEN, as every test starts it
    EXPECT_EQ(s.bridge(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})").second,
              R"({"result":0})");
    std::string cmdline = read_file("/proc/" + std::to_string(s.pid()) + "/cmdline");
    EXPECT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find(s.token()), std::string::npos) << cmdline;
  }
  std::string cmd =
      "HOME='" + home.path() + "' '" PELMORA_SERVE_BIN "' --port 0 --token secret-on-show 2>&1 >/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int st = pclose(p);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 2);
  EXPECT_NE(out.find("Error: --token is not taken on the command line"), std::string::npos) << out;
  EXPECT_NE(out.find("PELMORA_TOKEN"), std::string::npos) << out;
}

namespace {

// The checked backup sets in a home's data folder (a set being written is a
// ".partial-" folder until its check has passed), each with its reason.
std::vector<std::string> set_reasons(const TempDir& home) {
  std::vector<std::pair<std::string, std::string>> sets;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(home.file(".korvane/backups"), ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind("backup-", 0) != 0) continue;
    Json manifest = Json::parse(read_file(e.path().string() + "/backup.json"), nullptr, false);
    sets.emplace_back(name, manifest.is_object() ? manifest.value("reason", "?") : "?");
  }
  std::sort(sets.begin(), sets.end());
  std::vector<std::string> reasons;
  for (auto& [name, reason] : sets) reasons.push_back(reason);
  return reasons;
}

// Waits (20 s at most) for the start's backup set: what the program is
// ended with must come after it to be a change since the newest set.
bool wait_for_start_set(const TempDir& home) {
  for (int i = 0; i < 400; ++i) {
    if (!set_reasons(home).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// A program ended by the system (a service manager's SIGTERM, Ctrl+C, the
// terminal closing) makes its close backup set and ends normally.
TEST(EndRequests, EachSignalMakesTheCloseBackupAndEndsWithStatusZero) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir home;
    ServeProcess s(home.path());
    ASSERT_TRUE(wait_for_start_set(home));
    ASSERT_EQ(set_reasons(home), std::vector<std::string>{"start"});
    ASSERT_EQ(
        s.bridge(R"({"object":"UtilsCollection","method":"WriteJson","args":["configVariables",{"a":1}]})").second,
        R"({"result":null})");
    int st = s.end_with(signal);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(set_reasons(home), (std::vector<std::string>{"start", "close"}));
  }
}

// One copy per data folder: a second pelmora-serve on the same HOME is
// refused with a line saying why, and the first goes on serving; once the
// first has ended, the folder can be had again.
TEST(EndRequests, ASecondCopyOnOneDataFolderIsRefused) {
  TempDir home;
  auto second_copy = [&home] {
    // Bounded: a second copy that is let in serves until ended.
    std::string cmd = "HOME='" + home.path() + "' timeout 30 '" PELMORA_SERVE_BIN "' --port 0 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int st = p ? pclose(p) : -1;
    return std::make_pair(st, out);
  };
  {
    ServeProcess first(home.path());
    auto [st, out] = second_copy();
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(out, "Error: Pelmora App is already running on this data folder; end it first\n");
    EXPECT_EQ(first.bridge(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})").second,
              R"({"result":0})");
    first.kill_hard();  // however it ends, the folder is free again
  }
  ServeProcess again(home.path());
  EXPECT_EQ(again.bridge(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})").second,
            R"({"result":0})");
}

namespace {

// Every folder and file under `root` whose mode is not the one it should
// have: folders 0700, files 0600. Symbolic links are not followed.
std::vector<std::string> loose_modes(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> loose;
  auto check = [&loose](const fs::path& p) {
    auto st = fs::symlink_status(p);
    if (fs::is_symlink(st)) return;
    auto mode = static_cast<unsigned>(st.permissions() & fs::perms::all);
    unsigned want = fs::is_directory(st) ? 0700 : 0600;
    if (mode != want) {
      char text[16];
      std::snprintf(text, sizeof text, " %o", mode);
      loose.push_back(p.string() + text);
    }
  };
  check(root);
  for (auto& e : fs::recursive_directory_iterator(root)) check(e.path());
  return loose;
}

}  // namespace

// Customers' names and numbers are the user's alone: what the program makes
// in its data folder (the database, its journal, settings, pictures, backup
// sets, the lock) is made private from the start, whatever the umask; a file
// the user saves elsewhere gets what the user's umask gives.
TEST(PrivateData, EverythingTheProgramMakesInItsFolderIsTheUsersAlone) {
  TempDir home;
  mode_t old = ::umask(022);
  auto s = std::make_unique<ServeProcess>(home.path(), std::vector<std::string>{"--scripted-dialogs"});
  ::umask(old);
  ASSERT_TRUE(wait_for_start_set(home));
  write_file(home.file("logo.png"), "picture bytes");
  ASSERT_EQ(s->post("/test/dialogs", Json{{"answers", {home.file("logo.png"), home.file("receipt.bin")}}}.dump()).first,
            200);
  EXPECT_EQ(s->bridge(R"({"object":"App","method":"UploadFile","args":[]})").first, 200);
  EXPECT_EQ(s->bridge(R"({"object":"App","method":"SaveFile","args":[[27,64],"receipt.bin"]})").second,
            R"({"result":null})");
  EXPECT_EQ(s->bridge(R"({"object":"ModelsCollection","method":"CreateInvoice","args":["Asha","",0,true,{}]})").second,
            R"({"result":null})");
  EXPECT_EQ(s->bridge(R"({"object":"UtilsCollection","method":"WriteJson","args":["configVariables",{"a":1}]})").second,
            R"({"result":null})");
  int st = s->end_with(SIGTERM);  // the close backup set too
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(set_reasons(home), (std::vector<std::string>{"start", "close"}));
  EXPECT_EQ(loose_modes(home.file(".korvane")), std::vector<std::string>{});
  for (const char* made : {"db.sqlite", "lock", "cache", "uploads", "backups"})
    EXPECT_TRUE(std::filesystem::exists(home.file(std::string(".korvane/") + made))) << made;
  // Outside the data folder, at the place the user picked.
  EXPECT_EQ(std::filesystem::status(home.file("receipt.bin")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
}

// A data folder an earlier version left open to other users is closed at
// start; what a symbolic link in it points to is left alone.
TEST(PrivateData, AnOpenFolderOfAnEarlierVersionIsClosedAtStart) {
  namespace fs = std::filesystem;
  TempDir home;
  {
    ServeProcess first(home.path());
    ASSERT_TRUE(wait_for_start_set(home));
    EXPECT_EQ(
        first.bridge(R"({"object":"UtilsCollection","method":"WriteJson","args":["configVariables",{"a":1}]})").second,
        R"({"result":null})");
  }
  write_file(home.file(".korvane/uploads/20240731140509.png"), "picture");
  write_file(home.file("outside.txt"), "not the program's");
  fs::create_symlink(home.file("outside.txt"), home.file(".korvane/uploads/link.png"));
  // As an earlier version made it: folders 0755, files 0644.
  fs::permissions(home.file("outside.txt"), fs::perms(0644));
  fs::permissions(home.file(".korvane"), fs::perms(0755));
  for (auto& e : fs::recursive_directory_iterator(home.file(".korvane"))) {
    if (fs::is_symlink(e.symlink_status())) continue;
    fs::permissions(e.path(), fs::perms(e.is_directory() ? 0755 : 0644));
  }
  ASSERT_FALSE(loose_modes(home.file(".korvane")).empty());
  ServeProcess second(home.path());
  EXPECT_EQ(second.bridge(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})").second,
            R"({"result":0})");
  EXPECT_EQ(loose_modes(home.file(".korvane")), std::vector<std::string>{});
  EXPECT_EQ(fs::status(home.file("outside.txt")).permissions() & fs::perms::all, fs::perms(0644));
}

namespace {

// The number of threads of a process, from /proc.
int threads_of(int pid) {
  std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find("\nThreads:");
  return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 9);
}

}  // namespace

// Another local program holding 1,100 connections open and idle (some after
// a request, keep-alive, some before sending anything) takes nothing the
// page's calls need: each is answered as usual, the server's threads stay
// few, and once those connections are closed its threads are back to what
// they were.
TEST(ServeHostConnections, ThousandsOfIdleConnectionsHoldUpNoCall) {
  TempDir home;
  ServeProcess s(home.path());
  const std::string count = R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})";
  ASSERT_EQ(s.bridge(count).second, R"({"result":0})");
  const int threads_at_start = threads_of(s.pid());
  ASSERT_GT(threads_at_start, 0);

  // This process needs a descriptor for each.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  rlimit raised = files;
  raised.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &raised);
  ASSERT_GE(raised.rlim_cur, 1200u) << "cannot hold enough connections here";

  const std::string port = std::to_string(s.port());
  const std::string keep_alive = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
  std::vector<int> idle;
  for (int i = 0; i < 1100; ++i) {
    int fd = connect_and_send(s.port(), i % 2 ? keep_alive : "");
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
  }
  // Liveness, not speed: a call that waited behind the idle connections took
  // 4-5 s or timed out.
  int most_threads = 0;
  for (int i = 0; i < 10; ++i) {
    auto started = std::chrono::steady_clock::now();
    auto [status, body] = s.bridge(count);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(status, 200) << "call " << i;
    EXPECT_EQ(body, R"({"result":0})") << "call " << i;
    EXPECT_LT(took, std::chrono::seconds(2)) << "call " << i;
    most_threads = std::max(most_threads, threads_of(s.pid()));
  }
  EXPECT_LE(most_threads, threads_at_start + 40) << "a thread per idle connection";
  for (int fd : idle) close(fd);
  setrlimit(RLIMIT_NOFILE, &files);

  // The threads made for the burst end once idle (a few seconds).
  int threads = threads_of(s.pid());
  for (int i = 0; i < 200 && threads > threads_at_start + 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    threads = threads_of(s.pid());
  }
  EXPECT_LE(threads, threads_at_start + 2);
  EXPECT_EQ(s.bridge(count).second, R"({"result":0})");
}

// A peer that sends a whole request and then closes its side (as a shell
// pipe into a network tool does) is still answered.
TEST(ServeHostConnections, ARequestWhosePeerThenClosesItsSideIsAnswered) {
  TempDir home;
  ServeProcess s(home.path());
  int fd = connect_and_send(s.port(), "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                                          "\r\nConnection: close\r\n\r\n");
  ASSERT_GE(fd, 0);
  shutdown(fd, SHUT_WR);
  std::string resp = read_to_end(fd);
  close(fd);
  EXPECT_EQ(status_of(resp), 200) << resp.substr(0, 200);
}
