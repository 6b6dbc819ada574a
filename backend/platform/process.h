// Runs a child program without a shell, so no argument can change what is
// run, and collects its output. On Linux the arguments travel as a vector; on
// Windows as one command line quoted so that the child's C runtime splits it
// back into exactly these arguments, started with no console window.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"

namespace pelmora::process {

struct Outcome {
  int exit_status = 0;     // meaningful when !signalled
  bool signalled = false;  // never on Windows
  int signal = 0;
  std::string output;  // standard output (and standard error when merged)

  bool success() const { return !signalled && exit_status == 0; }
  // "exit status 1", "signal: Killed".
  std::string describe() const;
};

struct Options {
  bool search_path = false;   // look `program` up on PATH like a shell would (".exe" added on Windows)
  bool merge_stderr = false;  // standard error into `output` too; else discarded
};

// Starts `program` with `args` (argv[0] is `program` itself), standard input
// from the null device, waits for it and returns what it printed. Fails only when
// the program cannot be started.
Result<Outcome> run(const std::string& program, const std::vector<std::string>& args, Options options);

// Held while starting children. Code that keeps a file open for writing
// which is about to be run takes it too, so no child inherits that
// descriptor across its start (the file would then be "text file busy").
std::mutex& spawn_mutex();

}  // namespace pelmora::process

namespace pelmora::process {

// The Windows command line for `program` and `args`: each one quoted where
// needed so that the C runtime's splitting (CommandLineToArgvW rules) gives
// back exactly these texts. Plain text on every system so it can be tested
// anywhere.
std::string windows_command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace pelmora::process
