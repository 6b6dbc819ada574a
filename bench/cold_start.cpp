// bench_cold_start: time from starting a windowed program to a given line on
// its standard output, for two programs, run alternately so that both see
// the same machine. Each run starts the program in a process group of its
// own and ends the whole group (web processes included) before the next.
// A while after the line, the memory of the program and every process it
// started (WebKit's web and network processes) is read as proportional set
// size, so shared libraries count once across them.
//
//   bench_cold_start <runs> <match A> <program A> <match B> <program B>
// Prints "<label> <median ms> <min ms> <max ms>" per program on stderr and
// reports two figures, start time and memory (A measured, B the reference).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"

namespace {

// How long the screen is given to settle after the line before its memory is
// read: the page renders what the answered call brought.
constexpr auto kSettle = std::chrono::seconds(3);

// Proportional set size in MiB of `root` and all its descendants.
double tree_pss_mib(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold spaces and parentheses.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid) parent[std::stoi(name)] = ppid;
  }
  double kib = 0;
  for (const auto& [pid, ppid] : parent) {
    pid_t p = pid;
    while (p > 1 && p != root) p = parent.count(p) ? parent[p] : 0;
    if (p != root) continue;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string row;
    while (std::getline(rollup, row)) {
      if (row.rfind("Pss:", 0) == 0) {
        kib += std::atof(row.c_str() + 4);
        break;
      }
    }
  }
  return kib / 1024;
}

struct Run {
  double ms;
  double pss_mib;
};

// Milliseconds from fork to a stdout line containing `match`, and the memory
// of the program's processes a while later.
Run one_run(const std::string& program, const std::string& match) {
  int out[2];
  if (pipe(out) != 0) bench::die("pipe");
  auto t0 = bench::Clock::now();
  pid_t pid = fork();
  if (pid < 0) bench::die("fork");
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(out[0]);
    close(out[1]);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  close(out[1]);
  std::string buffered;
  double ms = -1;
  char buf[65536];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    int left = 60000 - static_cast<int>(bench::ms_between(t0, bench::Clock::now()));
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    buffered.append(buf, static_cast<size_t>(n));
    size_t nl = buffered.rfind('\n');
    if (nl == std::string::npos) continue;
    if (buffered.find(match) < nl) {
      ms = bench::ms_between(t0, bench::Clock::now());
      break;
    }
    buffered.erase(0, nl + 1);
  }
  double pss = 0;
  if (ms >= 0) {
    std::this_thread::sleep_for(kSettle);
    pss = tree_pss_mib(pid);
  }
  // End the program and every process it started, and wait until they are
  // gone, so the next run starts on a quiet machine.
  kill(-pid, SIGTERM);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  for (int i = 0; i < 500 && kill(-pid, 0) == 0; ++i) usleep(10000);
  if (kill(-pid, 0) == 0) kill(-pid, SIGKILL);
  for (int i = 0; i < 500 && kill(-pid, 0) == 0; ++i) usleep(10000);
  if (ms < 0) bench::die(program + " did not print \"" + match + "\" within 60 s");
  return {ms, pss};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) bench::die("usage: bench_cold_start <runs> <match A> <program A> <match B> <program B>");
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::string cmd = bench::command_line(argc, argv, {"TZ", "HOME", "DISPLAY"});
  std::vector<double> a, b, a_mem, b_mem;
  // One unmeasured start of each first: the programs and libraries are then
  // in the page cache for every measured run alike.
  one_run(argv[3], argv[2]);
  one_run(argv[5], argv[4]);
  for (int i = 0; i < runs; ++i) {
    Run ra = one_run(argv[3], argv[2]);
    Run rb = one_run(argv[5], argv[4]);
    a.push_back(ra.ms);
    b.push_back(rb.ms);
    a_mem.push_back(ra.pss_mib);
    b_mem.push_back(rb.pss_mib);
  }
  auto show = [](const char* label, const std::vector<double>& xs) {
    std::fprintf(stderr, "%s median %.1f ms, min %.1f, max %.1f (%zu runs)\n", label, bench::median(xs),
                 *std::min_element(xs.begin(), xs.end()), *std::max_element(xs.begin(), xs.end()), xs.size());
  };
  show(argv[3], a);
  show(argv[5], b);
  bench::report("cold start to first ListInvoices answered (median of " + std::to_string(runs) + ")", bench::median(a),
                bench::median(b), "ms", "bare WebKitGTK window, empty page", cmd);
  std::fprintf(stderr, "memory (PSS, all processes) median %.1f MiB against %.1f MiB\n", bench::median(a_mem),
               bench::median(b_mem));
  bench::report("memory of the desktop program, all processes (PSS), billing screen open", bench::median(a_mem),
                bench::median(b_mem), "MiB", "bare WebKitGTK window, empty page", cmd);
  return 0;
}
