// The browser host as a real child process: bridge answers, request guards,
// the uploads handler's confinement, start-up order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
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

// Sends one raw HTTP request (so paths go out exactly as written) and returns
// the status and the whole response text.
std::pair<int, std::string> raw_http(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {0, ""};
  }
  (void)!write(fd, request.data(), request.size());
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  if (resp.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(resp.c_str() + 9);
  return {status, resp};
}

std::pair<int, std::string> get(int port, const std::string& path, const std::string& host = "") {
  std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
  return raw_http(port, "GET " + path + " HTTP/1.1\r\nHost: " + h + "\r\nConnection: close\r\n\r\n");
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
    EXPECT_EQ(st.permissions() & std::filesystem::perms::all, std::filesystem::perms(0755)) << dir;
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

TEST_F(ServeHost, PageCarriesTheTokenOnlyInIndexHtml) {
  auto [status, resp] = get(serve->port(), "/");
  ASSERT_EQ(status, 200);
  EXPECT_NE(resp.find("<meta name=\"pelmora-bridge-token\" content=\"" + serve->token() + "\">"), std::string::npos);
  EXPECT_NE(resp.find("Cache-Control: no-store"), std::string::npos);
  // Script files are plain embedded files without the token.
  auto script = resp.find("src=\"./assets/");
  ASSERT_NE(script, std::string::npos);
  auto end = resp.find('"', script + 5);
  std::string path = resp.substr(script + 6, end - script - 6);
  path = path.substr(1);  // "./assets/x.js" -> "/assets/x.js"
  auto [s2, js] = get(serve->port(), path);
  EXPECT_EQ(s2, 200) << path;
  EXPECT_NE(js.find("Content-Type: text/javascript"), std::string::npos);
  EXPECT_EQ(js.find(serve->token()), std::string::npos);
  // A foreign Host cannot read the page either (DNS rebinding).
  EXPECT_EQ(get(serve->port(), "/", "evil.example:" + std::to_string(serve->port())).first, 403);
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
    EXPECT_EQ(s.bridge(R"({"object":"ModelsCollection","method":"CreateInvoice","args":["a","",1,true,{}]})").first,
              200);
  }
  std::filesystem::remove_all(home.file(".korvane/uploads"));
  ServeProcess s(home.path());
  auto [status, body] = s.bridge(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})");
  EXPECT_EQ(body, R"({"result":1})");
  EXPECT_TRUE(std::filesystem::is_directory(home.file(".korvane/uploads")));
}
