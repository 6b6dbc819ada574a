// pelmora-serve: the same page and dispatcher over the loopback bridge, for
// development and tests. Prints the page's one-time launch address:
//   listening http://127.0.0.1:PORT/#launch=CODE
//
//   PELMORA_TOKEN=T pelmora-serve [--port P] [--printer-device PATH] [--scripted-dialogs]
// PELMORA_TOKEN fixes the session token, so that a test can call the bridge
// itself. It comes through the environment, which only this user can read:
// a command line is shown to every user of the machine (ps, /proc).
#include <cstdio>
#include <string>

#include "app/application.h"
#include "hosts/closing.h"
#include "hosts/http_bridge.h"
#include "hosts/start_failure.h"
#include "platform/log.h"
#include "platform/scripted/scripted_dialogs.h"
#include "platform/system.h"

namespace {

struct NoWindow final : pelmora::Shell {
  void fullscreen() override {}
  void unfullscreen() override {}
};

struct Arguments {
  pelmora::HttpBridgeOptions bridge;
  pelmora::AppOptions app;
  bool scripted = false;
};

int usage() {
  std::fputs("usage: [PELMORA_TOKEN=T] pelmora-serve [--port P] [--printer-device PATH] [--scripted-dialogs]\n",
             stderr);
  return 2;
}

bool parse_port(const std::string& text, int& port) {
  size_t used = 0;
  try {
    port = std::stoi(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size() && port >= 0 && port <= 65535;
}

bool parse(int argc, char** argv, Arguments& out) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--port" && has_value) {
      if (!parse_port(argv[++i], out.bridge.port)) return false;
    } else if (a == "--token") {
      // Every user of the machine can read a command line.
      std::fputs(
          "Error: --token is not taken on the command line, where other users can read it; set PELMORA_TOKEN "
          "instead\n",
          stderr);
      return false;
    } else if (a == "--printer-device" && has_value) {
      out.app.printer_device = argv[++i];
    } else if (a == "--scripted-dialogs") {
      out.scripted = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmora;
  platform::hold_end_requests();
  platform::tune_memory_for_calls();
  Arguments args;
  args.bridge.token = platform::take_environment("PELMORA_TOKEN");
  if (!parse(argc, argv, args)) return usage();

  ScriptedDialogs scripted_dialogs;
  CancelledDialogs cancelled;
  Dialogs& dialogs = args.scripted ? static_cast<Dialogs&>(scripted_dialogs) : cancelled;
  if (args.scripted) args.bridge.scripted_dialogs = &scripted_dialogs;
  // One copy per data folder: a second would write the same database and
  // backups behind this one's back.
  auto folder = lock_data_folder();
  if (folder && folder->state() == platform::FolderLock::State::taken) {
    std::fputs("Error: Pelmora App is already running on this data folder; end it first\n", stderr);
    return 1;
  }
  NoWindow shell;
  Started started = Application::start(dialogs, shell, args.app);
  if (!started.ok()) return end_start_failure(started.failure, dialogs);
  std::unique_ptr<Application> app = std::move(started.app);

  HttpBridge bridge(*app, args.bridge);
  // Ended by the system (a service manager's SIGTERM, Ctrl+C, the session's
  // end on Windows): no more connections, then the close backup.
  platform::on_end_request([&bridge, started = app.get()] {
    bridge.stop();
    close_and_exit(*started);
  });
  std::string why;
  if (!bridge.bind(&why)) {
    std::fputs(("Error: " + why + "\n").c_str(), stderr);
    return 1;
  }
  logging::Log::standard().out_line("listening " + bridge.new_launch_url());
  // Calls wait for the migration only once it has begun.
  app->run_startup_hook([&dialogs](const StartFailure& f) { std::exit(report_start_failure(f, dialogs)); });
  bridge.serve();
  bridge.wait();
  close_and_exit(*app);
}
