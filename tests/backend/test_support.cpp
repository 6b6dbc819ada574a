/*
 * Provides shared support for the backend tests: temporary homes and databases, file, environment
 * and SQLite helpers, captured log text, and the server binary run as a child process. A gtest
 * listener is added during static initialisation; it watches the running test from its own thread
 * and ends the whole run when one test passes five minutes. ServeProcess starts the child on port
 * 0 with a fixed token and the given home. It reads the first line of the child's standard output
 * to learn the port, then keeps draining that output on a detached thread. Its bridge, post and
 * get each open a fresh loopback HTTP client that carries the token header.
 */
#include "test_support.h"
#include "base/json_text.h"

#ifdef _WIN32
#include <httplib.h>  // before windows.h: it needs winsock2.h first
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include "records/schema.h"
#ifdef _WIN32
#include "platform/windows/text.h"
#endif

namespace pelmora::testing {

namespace {

// A test that hangs (a child that never answers, a lock never given back)
// would otherwise hold the run until ctest's limit and be reported without
// its name. After five minutes in one test this names it and ends the run.
class HangWatch : public ::testing::EmptyTestEventListener {
 public:
  // The watcher thread starts with the program and lives until OnTestProgramEnd joins it.
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    watcher_ = std::thread([this] { watch(); });
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    // The name and start time are written under the same lock the watcher reads them with.
    std::lock_guard lock(mu_);
    name_ = std::string(info.test_suite_name()) + "." + info.name();
    started_ = std::chrono::steady_clock::now();
    running_ = true;
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard lock(mu_);
    running_ = false;
  }
  // done_ is set under the lock before notify, so the watcher cannot miss it between its check and
  // its wait. join then waits for the thread to leave.
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
  }

 private:
  static constexpr auto kLimit = std::chrono::minutes(5);
  void watch() {
    std::unique_lock lock(mu_);
    while (!done_) {
      // wait_for returns on a notify, spuriously, or after five seconds. In every case the loop
      // re-checks done_ and the elapsed time.
      wake_.wait_for(lock, std::chrono::seconds(5));
      if (running_ && std::chrono::steady_clock::now() - started_ > kLimit) {
        std::fprintf(stderr, "\n%s has run for more than five minutes: stopping the run\n", name_.c_str());
        std::fflush(nullptr);
        // _Exit ends the process at once, running no destructors or atexit handlers, so a stuck
        // child or lock cannot block the exit. fflush(nullptr) first pushes out all buffered
        // output.
        std::_Exit(1);
      }
    }
  }
  std::mutex mu_;
  std::condition_variable wake_;
  std::thread watcher_;
  std::string name_;
  std::chrono::steady_clock::time_point started_;
  bool running_ = false;
  bool done_ = false;
};

// Runs during static initialisation, so the listener is in place before any test starts. gtest's
// listener list takes ownership of the appended object.
const bool kHangWatchAdded = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatch);
  return true;
}();

}  // namespace

logging::Log LogLines::log() {
  // The returned Log keeps a pointer to this object, which must outlive it. Text is appended under
  // the mutex to the out or err buffer by stream, so several threads may write at once.
  return logging::Log([this](logging::Log::Stream stream, std::string_view text) {
    std::lock_guard<std::mutex> lock(mu_);
    (stream == logging::Log::Stream::out ? out_ : err_).append(text);
  });
}

std::string LogLines::take(std::string& from) {
  std::lock_guard<std::mutex> lock(mu_);
  // exchange hands back the whole buffer and leaves it empty, so each take returns only what was
  // written since the previous take.
  return std::exchange(from, std::string());
}

std::string LogLines::take_out() { return take(out_); }
std::string LogLines::take_err() { return take(err_); }

TempDir::TempDir() {
#ifdef _WIN32
  // create_directory answers false when the name is taken: try another.
  std::random_device rd;
  // Tries random names under the temp folder and throws after 102 failed tries (attempts 0 through
  // 101).
  for (int attempt = 0;; ++attempt) {
    auto p = std::filesystem::temp_directory_path() / ("pelmora-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) {
      path_ = p.string();
      break;
    }
    if (attempt > 100) throw std::runtime_error("no temporary directory could be made");
  }
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "pelmora-test-XXXXXX").string();
  // mkdtemp fills in the six Xs in place and makes the directory with owner-only permissions.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back on the top folder first, so a test that removed them does not
  // block the removal. Errors go into ec, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

TestDb::TestDb() {
  db::Database::Options o;
  o.log_statements = false;
  // Opens db.sqlite inside the object's own temporary directory and then migrates it. Either
  // failure throws with the result's message.
  auto r = db::Database::open(dir.file("db.sqlite"), o);
  if (!r.ok()) throw std::runtime_error(r.message());
  db = r.value();
  auto m = records::migrate(*db);
  if (!m.ok()) throw std::runtime_error(m.message());
}

#ifdef _WIN32
std::string no_such_file_text() { return platform::win::error_text(ERROR_FILE_NOT_FOUND); }
std::string no_such_folder_text() { return platform::win::error_text(ERROR_PATH_NOT_FOUND); }
std::string is_a_directory_text() { return platform::win::error_text(ERROR_ACCESS_DENIED); }
void set_env(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }
// On Windows, _putenv_s with an empty value removes the variable.
void unset_env(const std::string& name) { _putenv_s(name.c_str(), ""); }
#else
// These are the expected error texts in the platform's own wording. On POSIX a missing file and a
// missing folder give the same text.
std::string no_such_file_text() { return std::strerror(ENOENT); }
std::string no_such_folder_text() { return std::strerror(ENOENT); }
std::string is_a_directory_text() { return std::strerror(EISDIR); }
void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }
#endif

std::string read_file(const std::string& path) {
  // A missing file yields an empty string, because nothing can be read from a stream that failed
  // to open.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  // Creates the file, or empties an existing one, and writes it in binary mode; a file that cannot
  // be opened is skipped without a report.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::vector<std::string>> sql_rows(db::Database& d, const std::string& sql) {
  // Opens a separate connection to the database file that waits up to five seconds on locks, so
  // rows can be read beside the program's own connection. Only the first statement in sql runs.
  // Each column comes back as text, with SQL NULL given as "<NULL>". A prepare error throws with
  // SQLite's message.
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

#ifdef _WIN32
namespace {

std::wstring wide(const std::string& s) {
  // The buffer is sized at twice the byte count plus one, then cut to the length
  // MultiByteToWideChar reports.
  std::wstring out(s.size() * 2 + 1, L'\0');
  out.resize(static_cast<size_t>(
      MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), static_cast<int>(out.size()))));
  return out;
}

// pelmora-serve.exe beside backend_tests.exe.
std::wstring serve_binary() {
  // The running executable's own path, cut after the last separator, gives its folder.
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return dir + wide(PELMORA_SERVE_BIN);
}

std::map<DWORD, HANDLE>& children() {
  // Holds the open process handles of running children, keyed by process id, until kill_hard
  // closes them.
  static std::map<DWORD, HANDLE> m;
  return m;
}

}  // namespace

ServeProcess::ServeProcess(const std::string& home, std::vector<std::string> extra_args) {
  // The token is fixed and passed on the command line, so tests know it without reading it from
  // the child.
  token_ = "test-token-0123456789abcdef0123456789";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &inherit, 0)) throw std::runtime_error("pipe failed");
  // Only the write end is inheritable, so the child holds that end alone. Once this process closes
  // its own copy, reads see the end of output when the child exits.
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  std::wstring cmd = L"\"" + serve_binary() + L"\" --port 0 --token " + wide(token_);
  for (auto& a : extra_args) cmd += L" \"" + wide(a) + L"\"";
  // The child's home is USERPROFILE; the rest of the environment is ours.
  std::wstring env;
  // Copies every variable except USERPROFILE, matched in any letter case, then appends the test
  // home. The block ends with an extra NUL.
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
      if (_wcsnicmp(p, L"USERPROFILE=", 12) != 0) env.append(p).push_back(L'\0');
    }
    FreeEnvironmentStringsW(block);
  }
  env += L"USERPROFILE=" + wide(home);
  env.push_back(L'\0');
  env.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = w;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                      env.data(), nullptr, &si, &pi)) {
    CloseHandle(r);
    CloseHandle(w);
    throw std::runtime_error("pelmora-serve.exe could not be started");
  }
  // Without closing this copy of the write end, ReadFile would never report the end of the child's
  // output.
  CloseHandle(w);
  CloseHandle(pi.hThread);
  pid_ = static_cast<int>(pi.dwProcessId);
  children()[pi.dwProcessId] = pi.hProcess;
  // First line: "listening http://127.0.0.1:<port>/". A child that never
  // says so is ended after a while: a stuck start fails this test instead of
  // holding the whole run until its time limit.
  auto first = std::make_shared<std::promise<std::string>>();
  // The promise lives in a shared_ptr because the reader thread can outlive this constructor.
  std::future<std::string> first_line = first->get_future();
  std::thread([r, first] {
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(r, &c, 1, &got, nullptr) && got == 1 && c != '\n') line.push_back(c);
    first->set_value(line);
    // Keep draining its output so the statement log never blocks it.
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(r, buf, sizeof buf, &n, nullptr) && n > 0) {
    }
    CloseHandle(r);
  }).detach();
  if (first_line.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
    kill_hard();
    throw std::runtime_error("pelmora-serve.exe did not start listening within 90 seconds");
  }
  std::string line = first_line.get();
  auto pos = line.rfind(':');
  if (line.rfind("listening http://127.0.0.1:", 0) != 0 || pos == std::string::npos) {
    kill_hard();
    throw std::runtime_error("pelmora-serve did not start: " + line);
  }
  // The port is the number after the last colon: for a line ending in ":54321/", atoi reads 54321
  // and stops at the slash.
  port_ = std::atoi(line.c_str() + pos + 1);
}

ServeProcess::~ServeProcess() { kill_hard(); }

void ServeProcess::kill_hard() {
  // Finds the child's handle, terminates the child and waits for it to end, then forgets it. pid_
  // becomes -1, so later calls do nothing.
  auto it = children().find(static_cast<DWORD>(pid_));
  if (pid_ > 0 && it != children().end()) {
    TerminateProcess(it->second, 1);
    WaitForSingleObject(it->second, INFINITE);
    CloseHandle(it->second);
    children().erase(it);
    pid_ = -1;
  }
}

#else
ServeProcess::ServeProcess(const std::string& home, std::vector<std::string> extra_args) {
  token_ = "test-token-0123456789abcdef0123456789";
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  // In the child, stdout goes to the pipe and HOME to the test home, while stderr stays the test's
  // own. If execv fails, _exit(127) ends the child without running the parent's atexit handlers.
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
  // The parent closes its write end, so the read loop sees end of file if the child exits without
  // printing a line.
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
  // SIGTERM lets the child shut down on its own, and waitpid reaps it, waiting without a time
  // limit.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
  }
}

void ServeProcess::kill_hard() {
  // SIGKILL cannot be caught. pid_ is reset to -1, so the destructor does nothing more.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
}

#endif

std::pair<int, std::string> ServeProcess::bridge(const std::string& body,
                                                 const std::vector<std::pair<std::string, std::string>>& headers) {
  // A fresh client per call means calls from several threads never share a connection, and each
  // read waits up to 60 seconds. The right token is added only when the caller gave no token
  // header, so tests can send a wrong or empty one. A caller's Content-Type replaces
  // application/json. A failed request returns status 0 with an empty body.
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
  // Posts to any path, always with the right token and a JSON content type.
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(60, 0);
  auto res = cli.Post(path.c_str(), httplib::Headers{{"X-Pelmora-Token", token_}}, json_body, "application/json");
  if (!res) return {0, ""};
  return {res->status, res->body};
}

std::pair<int, std::string> ServeProcess::get(const std::string& path) {
  // Gets any path with the right token; a failed request gives status 0.
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(60, 0);
  auto res = cli.Get(path.c_str(), httplib::Headers{{"X-Pelmora-Token", token_}});
  if (!res) return {0, ""};
  return {res->status, res->body};
}

RawJson priced(double total, const std::string& keys) {
  // Builds JSON with one item of quantity 1 priced at total. Non-empty keys are extra members
  // placed before items: with empty keys the result is {"items":[{"price":<total>,"quantity":1}]}.
  return RawJson{"{" + keys + (keys.empty() ? "" : ",") + "\"items\":[{\"price\":" + json::number(total) +
                 ",\"quantity\":1}]}"};
}

}  // namespace pelmora::testing
