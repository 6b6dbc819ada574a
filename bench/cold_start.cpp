// bench_cold_start: time from starting a windowed program to a given line on
// its standard output, for two programs, run alternately so that both see
// the same machine. Each run starts the program in a process group of its
// own and ends the whole group (web processes included) before the next.
//
//   bench_cold_start <runs> <match A> <program A> <match B> <program B>
// Prints "<label> <median ms> <min ms> <max ms>" per program on stderr and
// reports the pair as one figure (A measured, B the reference).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

// Milliseconds from fork to a stdout line containing `match`.
double one_run(const std::string& program, const std::string& match) {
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
  // End the program and every process it started, and wait until they are
  // gone, so the next run starts on a quiet machine.
  kill(-pid, SIGTERM);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  for (int i = 0; i < 500 && kill(-pid, 0) == 0; ++i) usleep(10000);
  if (kill(-pid, 0) == 0) kill(-pid, SIGKILL);
  for (int i = 0; i < 500 && kill(-pid, 0) == 0; ++i) usleep(10000);
  if (ms < 0) bench::die(program + " did not print \"" + match + "\" within 60 s");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) bench::die("usage: bench_cold_start <runs> <match A> <program A> <match B> <program B>");
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::string cmd = bench::command_line(argc, argv, {"TZ", "HOME", "DISPLAY"});
  std::vector<double> a, b;
  // One unmeasured start of each first: the programs and libraries are then
  // in the page cache for every measured run alike.
  one_run(argv[3], argv[2]);
  one_run(argv[5], argv[4]);
  for (int i = 0; i < runs; ++i) {
    a.push_back(one_run(argv[3], argv[2]));
    b.push_back(one_run(argv[5], argv[4]));
  }
  auto show = [](const char* label, const std::vector<double>& xs) {
    std::fprintf(stderr, "%s median %.1f ms, min %.1f, max %.1f (%zu runs)\n", label, bench::median(xs),
                 *std::min_element(xs.begin(), xs.end()), *std::max_element(xs.begin(), xs.end()), xs.size());
  };
  show(argv[3], a);
  show(argv[5], b);
  bench::report("cold start to first ListInvoices answered (median of " + std::to_string(runs) + ")", bench::median(a),
                bench::median(b), "ms", "bare WebKitGTK window, empty page", cmd);
  return 0;
}
