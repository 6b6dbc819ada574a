#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>
#include <sqlite3.h>

#include "records/schema.h"

namespace pelmora::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pelmora-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

TestDb::TestDb() {
  db::Database::Options o;
  o.log_statements = false;
  auto r = db::Database::open(dir.file("db.sqlite"), o);
  if (!r.ok()) throw std::runtime_error(r.message());
  db = r.value();
  auto m = records::migrate(*db);
  if (!m.ok()) throw std::runtime_error(m.message());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::vector<std::string>> sql_rows(db::Database& d, const std::string& sql) {
  sqlite3* h = nullptr;
  sqlite3_open(d.path().c_str(), &h);
  sqlite3_busy_timeout(h, 5000);
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::string e = sqlite3_errmsg(h);
    sqlite3_close(h);
    throw std::runtime_error(e);
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      auto* t = sqlite3_column_text(st, i);
      row.push_back(t ? reinterpret_cast<const char*>(t) : "<NULL>");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

ServeProcess::ServeProcess(const std::string& home, std::vector<std::string> extra_args) {
  token_ = "test-token-0123456789abcdef0123456789";
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    setenv("HOME", home.c_str(), 1);
    std::vector<std::string> args = {PELMORA_SERVE_BIN, "--port", "0", "--token", token_};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // First line: "listening http://127.0.0.1:<port>/#launch=<code>"
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  auto pos = line.rfind(':');
  if (line.rfind("listening http://127.0.0.1:", 0) != 0 || pos == std::string::npos)
    throw std::runtime_error("pelmora-serve did not start: " + line);
  port_ = std::atoi(line.c_str() + pos + 1);
  launch_url_ = line.substr(std::string("listening ").size());
  // Keep draining its output so the statement log never blocks it.
  int fd = out[0];
  std::thread([fd] {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  }).detach();
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
  }
}

void ServeProcess::kill_hard() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
}

std::pair<int, std::string> ServeProcess::bridge(const std::string& body,
                                                 const std::vector<std::pair<std::string, std::string>>& headers) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(60, 0);
  httplib::Headers h;
  bool has_token = false;
  for (auto& [k, v] : headers) {
    if (k == "X-Pelmora-Token") has_token = true;
    h.emplace(k, v);
  }
  if (!has_token) h.emplace("X-Pelmora-Token", token_);
  std::string ct = "application/json";
  for (auto& [k, v] : headers)
    if (k == "Content-Type") ct = v;
  auto res = cli.Post("/bridge", h, body, ct.c_str());
  if (!res) return {0, ""};
  return {res->status, res->body};
}

std::pair<int, std::string> ServeProcess::post(const std::string& path, const std::string& json_body) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(60, 0);
  auto res = cli.Post(path.c_str(), httplib::Headers{{"X-Pelmora-Token", token_}}, json_body, "application/json");
  if (!res) return {0, ""};
  return {res->status, res->body};
}

std::pair<int, std::string> ServeProcess::get(const std::string& path) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(60, 0);
  auto res = cli.Get(path.c_str(), httplib::Headers{{"X-Pelmora-Token", token_}});
  if (!res) return {0, ""};
  return {res->status, res->body};
}

}  // namespace pelmora::testing
