// Small helpers shared by the benchmark programs: clocks, order statistics,
// child processes, and the one output line format run.sh turns into a table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void die(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}
[[noreturn]] inline void die_io(const char* path) { die(std::string("cannot append to ") + (path ? path : "")); }

inline double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The q-quantile (0..1) by the nearest-rank rule; the median of an even
// count is the mean of the two middle values.
inline double quantile(std::vector<double> xs, double q) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  if (q == 0.5 && xs.size() % 2 == 0) return (xs[xs.size() / 2 - 1] + xs[xs.size() / 2]) / 2;
  size_t rank = static_cast<size_t>(q * static_cast<double>(xs.size()) + 0.999999);
  if (rank < 1) rank = 1;
  if (rank > xs.size()) rank = xs.size();
  return xs[rank - 1];
}
inline double median(std::vector<double> xs) { return quantile(std::move(xs), 0.5); }

// One figure of the final table:
//   figure <tab> measured <tab> reference <tab> unit <tab> reference name <tab> command
// appended to the file named by BENCH_RESULTS (run.sh collects them from
// every program and prints one table with the ratio measured / reference),
// or written to standard error. Never to standard output: that carries the
// program's own statement log.
inline void report(const std::string& figure, double measured, double reference, const std::string& unit,
                   const std::string& reference_name, const std::string& command) {
  const char* path = std::getenv("BENCH_RESULTS");
  FILE* f = path && *path ? std::fopen(path, "a") : stderr;
  if (!f) die_io(path);
  std::fprintf(f, "%s\t%.4f\t%.4f\t%s\t%s\t%s\n", figure.c_str(), measured, reference, unit.c_str(),
               reference_name.c_str(), command.c_str());
  if (f != stderr) std::fclose(f);
  else std::fflush(f);
}

// What reproduces a figure: the environment it depends on (`env`, those
// set) and this program's command line, quoted for a POSIX shell.
inline std::string command_line(int argc, char** argv, std::initializer_list<const char*> env = {"TZ"}) {
  auto quoted = [](const std::string& a) {
    if (!a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:,+@%") ==
                          std::string::npos)
      return a;
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string s;
  for (const char* name : env)
    if (const char* v = std::getenv(name)) s += std::string(name) + "=" + quoted(v) + " ";
  for (int i = 0; i < argc; ++i) {
    if (i) s += ' ';
    s += quoted(argv[i]);
  }
  return s;
}

}  // namespace bench

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

// Runs `argv` with `input` on its standard input and its standard output
// discarded (or kept in `*out` when given); returns the wall time in ms from
// spawning to its exit. A failing child ends the benchmark.
inline double run_timed(const std::vector<std::string>& argv, const std::string& input, std::string* out = nullptr) {
  int in_pipe[2], out_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0) die("pipe");
  if (out && pipe(out_pipe) != 0) die("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  if (out) {
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) die("cannot start " + argv[0]);
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  if (out) close(out_pipe[1]);
  // The scripts are small; the child reads all of it before writing much.
  size_t off = 0;
  while (off < input.size()) {
    ssize_t n = write(in_pipe[1], input.data() + off, input.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(in_pipe[1]);
  if (out) {
    char buf[65536];
    ssize_t n;
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    close(out_pipe[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
  return ms_between(t0, t1);
}

// Time of one call, as the CPU time the work took (user + system, which a
// busy machine does not inflate) and as wall time.
struct Cost {
  double cpu_ms;
  double wall_ms;
};

// The sqlite3 shell runs `sql` reps+1 times in one session with its .timer
// on, which reports each statement's wall, user and system time; the first
// (cold) run is left out. Process start and opening the file are not counted.
inline std::vector<Cost> cli_costs(const std::string& db, const std::string& sql, int reps) {
  std::string script = ".mode json\n.output /dev/null\n.timer on\n";
  for (int i = 0; i <= reps; ++i) script += sql + "\n";
  std::string out;
  run_timed({"sqlite3", "-batch", db}, script, &out);
  std::vector<Cost> costs;
  size_t at = 0;
  while ((at = out.find("Run Time: real ", at)) != std::string::npos) {
    double real = 0, user = 0, sys = 0;
    if (std::sscanf(out.c_str() + at, "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) != 3)
      die("unexpected .timer line from sqlite3");
    costs.push_back({(user + sys) * 1e3, real * 1e3});
    ++at;
  }
  if (costs.size() != static_cast<size_t>(reps + 1))
    die("sqlite3 reported " + std::to_string(costs.size()) + " timings");
  costs.erase(costs.begin());
  return costs;
}

inline double median_of(const std::vector<Cost>& xs, double Cost::*field) {
  std::vector<double> v;
  for (auto& c : xs) v.push_back(c.*field);
  return median(v);
}

// The busy day both bridge benches ask for: 1 July 2024 in India as the
// billing screen sends it (the backend takes the last bound's whole day too,
// as in bench_records), and the same rows as a person would ask the sqlite3
// shell for them.
inline constexpr const char* kDayFrom = "2024-06-30T18:30:00.000Z";
inline constexpr const char* kDayTo = "2024-07-01T18:29:59.999Z";
inline constexpr const char* kDaySql =
    "SELECT id, created_at, updated_at, customer_name, customer_address, total_cost, paid, data FROM invoices "
    "WHERE deleted_at IS NULL AND created_at >= '2024-07-01 00:00:00+05:30' "
    "AND created_at < '2024-07-02 23:59:59.999+05:30' ORDER BY id;";

// The backup set a start makes of a database that has none is made on a
// thread of the program's own; timing waits until it is in `home`.
inline void wait_for_start_backup(const std::string& home) {
  for (int i = 0; i < 1200; ++i) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home + "/.korvane/backups", ec))
      if (e.path().filename().string().rfind("backup-", 0) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  die("the start backup did not finish");
}

}  // namespace bench
