/*
 * Starts a child with posix_spawn and collects its standard output through a pipe. Standard input
 * comes from /dev/null, and standard error goes either into the same pipe or to /dev/null. The
 * parent reads the pipe to end of file before calling waitpid, so a child with a lot of output is
 * not left blocked on a full pipe. The wait status then becomes an Outcome, and spawn_mutex is
 * held only around the spawn call itself.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace pelmora::process {

std::mutex& spawn_mutex() {
  static std::mutex mu;
  return mu;
}

std::string Outcome::describe() const {
  if (signalled) return std::string("signal: ") + strsignal(signal);
  return "exit status " + std::to_string(exit_status);
}

namespace {

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result<Outcome> run(const std::string& program, const std::vector<std::string>& args, Options options) {
  int fds[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the child, which keeps only the copies dup2
  // makes onto 1 and 2, since those are not close-on-exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Status::Error(std::string("pipe: ") + std::strerror(errno));

  SpawnSetup s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, fds[1], 1);
  if (options.merge_stderr) posix_spawn_file_actions_adddup2(&s.actions, fds[1], 2);
  else posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
  // The child starts with default signal handling and nothing blocked,
  // whatever this process (a server ignoring SIGPIPE, say) has set.
  sigset_t none, defaults;
  // Caught signals fall back to the default on exec by themselves; SIGPIPE is reset because, if
  // ignored here, it would stay ignored in the child.
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv_text keeps the strings alive for as long as argv points into them.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc;
  {
    std::lock_guard<std::mutex> lock(spawn_mutex());
    rc = options.search_path ? posix_spawnp(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ)
                             : posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ);
  }
  ::close(fds[1]);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    ::close(fds[0]);
    return Status::Error("start " + program + ": " + std::strerror(rc));
  }

  Outcome out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file comes once every holder of the write end has closed it, which is why the
    // parent's copy was closed first.
    if (n <= 0) break;
    out.output.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Status::Error(std::string("wait: ") + std::strerror(errno));
  }
  if (WIFSIGNALED(status)) {
    out.signalled = true;
    out.signal = WTERMSIG(status);
  } else {
    out.exit_status = WEXITSTATUS(status);
  }
  return out;
}

}  // namespace pelmora::process
