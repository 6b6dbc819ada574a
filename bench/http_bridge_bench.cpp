// bench_http: one bridge round trip in the browser host. A keep-alive HTTP
// client posts CountInvoices to a real pelmora-serve (fresh HOME, so the call
// itself is tiny) 1,000 times, one after the other; the reference is the same
// client against a bare cpp-httplib server in this process that answers every
// POST with a constant reply: the floor of the transport.
//
// The same loop with a 40 KB bill document in each body shows what reading a
// body costs, against the bare server taking the same bodies.
//
// With a second server (the Windows build under Wine, through a script that
// starts it there), the same loop against that one is reported next to the
// first: both keep their connection alive, with TCP_NODELAY on both ends.
//
// With PELMORA_BENCH_DAY_DB naming a database of bench_gen's year of bills,
// a copy of it becomes the server's database and one busy day's ListInvoices
// over the bridge is timed against the sqlite3 shell's JSON output of the
// same rows from the same file.
//
//   bench_http <pelmora-serve> [calls] [<second server> <its name>]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_util.h"
#include "platform/system.h"

namespace {

const char* kToken = "bench-token";
const char* kBody = R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})";

// bench::kDayFrom .. kDayTo as the billing screen asks for it.
const std::string kDayBody = std::string(R"({"object":"ModelsCollection","method":"ListInvoices","args":["all",")") +
                             bench::kDayFrom + "\",\"" + bench::kDayTo + "\"]}";

// The same call with a bill's document of 400 lines (about 40 KB) beside its
// arguments, as a store of a bill sends one: what reading a body costs.
std::string document_body() {
  std::string doc = "{\"Customer\":\"राम कुमार\",\"Items\":[";
  for (int i = 0; i < 400; ++i) {
    if (i) doc += ",";
    doc += "{\"Name\":\"पनीर टिक्का " + std::to_string(i) +
           "\",\"Qty\":2,\"Rate\":249.50,\"Gst\":5,\"sent\":1,\"kots\":[1,2]}";
  }
  doc += "],\"TotalCost\":99800.00,\"state\":\"open\"}";
  return R"({"object":"ModelsCollection","method":"CountInvoices","args":[],"document":)" + doc + "}";
}

std::vector<double> loop(int port, int calls, const char* body = kBody, int warm_up = 50) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);  // as browsers do
  httplib::Headers headers = {{"X-Pelmora-Token", kToken}};
  std::vector<double> out;
  for (int i = 0; i < calls + warm_up; ++i) {
    auto t0 = bench::Clock::now();
    auto res = cli.Post("/bridge", headers, body, "application/json");
    auto t1 = bench::Clock::now();
    if (!res || res->status != 200 || res->body.rfind("{\"result\":", 0) != 0)
      bench::die("bridge call failed: " +
                 (res ? std::to_string(res->status) + " " + res->body : std::string("no answer")));
    if (i >= warm_up) out.push_back(bench::ms_between(t0, t1));
  }
  return out;
}

// A running pelmora-serve (or a script that execs one) with a throwaway HOME;
// its statement log is drained by a thread of ours, as a terminal or a log
// file would take it.
struct Server {
  pid_t pid = 0;
  int port = 0;
  std::string home;
  std::thread drain;

  // `database`, when given, is copied in as the server's db.sqlite.
  explicit Server(const std::string& program, const std::string& database = {}) {
    char home_tmpl[] = "/tmp/pelmora-bench-http-XXXXXX";
    if (!mkdtemp(home_tmpl)) bench::die("mkdtemp");
    home = home_tmpl;
    setenv("HOME", home.c_str(), 1);
    if (!database.empty()) {
      std::filesystem::create_directories(home + "/.korvane");
      std::filesystem::copy_file(database, home + "/.korvane/db.sqlite");
    }
    int out_pipe[2];
    if (pipe(out_pipe) != 0) bench::die("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
    std::vector<std::string> args = {program, "--port", "0"};
    setenv("PELMORA_TOKEN", kToken, 1);  // the child's environment is ours
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, cargs.data(), environ) != 0)
      bench::die("cannot start " + program);
    posix_spawn_file_actions_destroy(&fa);
    close(out_pipe[1]);
    FILE* out = fdopen(out_pipe[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, out))
      if (std::sscanf(line, "listening http://127.0.0.1:%d/", &port) == 1) break;
    if (port == 0) bench::die(program + " did not start");
    drain = std::thread([out] {
      char buf[65536];
      while (std::fread(buf, 1, sizeof buf, out) > 0) {
      }
      std::fclose(out);
    });
  }

  ~Server() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    drain.join();
    std::filesystem::remove_all(home);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The client's own allocator tuned as the servers tune theirs: otherwise
  // taking in a megabyte of answer costs this client more than the server
  // spends on it, which no browser does.
  pelmora::platform::tune_memory_for_calls();
  if (argc < 2 || argc == 4) bench::die("usage: bench_http <pelmora-serve> [calls] [<second server> <its name>]");
  const int calls = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;
  const std::string cmd =
      bench::command_line(argc, argv, {"TZ", "PELMORA_BENCH_WINE_PREFIX", "PELMORA_BENCH_WINDOWS_SERVE"});

  const std::string with_document = document_body();
  std::vector<double> serve, serve_document;
  {
    Server linux_serve(argv[1]);
    serve = loop(linux_serve.port, calls);
    serve_document = loop(linux_serve.port, calls, with_document.c_str());
  }
  std::vector<double> second;
  if (argc > 4) {
    Server other(argv[3]);
    second = loop(other.port, calls);
  }

  // One busy day's list over the bridge, against the sqlite3 shell.
  if (const char* day_db = std::getenv("PELMORA_BENCH_DAY_DB")) {
    std::vector<double> day;
    {
      Server with_bills(argv[1], day_db);
      bench::wait_for_start_backup(with_bills.home);
      day = loop(with_bills.port, 20, kDayBody.c_str(), 3);
    }
    auto shell = bench::cli_costs(day_db, bench::kDaySql, 20);
    bench::report("ListInvoices of a day (~980 bills) over the browser host's bridge", bench::median(day),
                  bench::median_of(shell, &bench::Cost::wall_ms), "ms", "sqlite3 shell, .mode json, .timer",
                  "PELMORA_BENCH_DAY_DB=" + std::string(day_db) + " " + cmd);
  }

  httplib::Server bare;
  bare.set_tcp_nodelay(true);
  bare.Post("/bridge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"result\":0}", "application/json");
  });
  int bare_port = bare.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { bare.listen_after_bind(); });
  while (!bare.is_running()) std::this_thread::yield();
  auto floor = loop(bare_port, calls);
  auto floor_document = loop(bare_port, calls, with_document.c_str());
  bare.stop();
  listener.join();

  bench::report("bridge round trip, browser host, p50", bench::quantile(serve, 0.5), bench::quantile(floor, 0.5), "ms",
                "bare cpp-httplib echo", cmd);
  bench::report("bridge round trip, browser host, p99", bench::quantile(serve, 0.99), bench::quantile(floor, 0.99),
                "ms", "bare cpp-httplib echo", cmd);
  bench::report("bridge round trip with a 40 KB bill document in the body, browser host, p50",
                bench::quantile(serve_document, 0.5), bench::quantile(floor_document, 0.5), "ms",
                "bare cpp-httplib echo, same body", cmd);
  if (!second.empty()) {
    const std::string name = argv[4];
    bench::report("bridge round trip, " + name + ", p50", bench::quantile(second, 0.5), bench::quantile(serve, 0.5),
                  "ms", "the Linux pelmora-serve", cmd);
    bench::report("bridge round trip, " + name + ", p99", bench::quantile(second, 0.99), bench::quantile(serve, 0.99),
                  "ms", "the Linux pelmora-serve", cmd);
  }
  return 0;
}
