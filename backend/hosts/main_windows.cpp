// pelmora.exe: the product on Windows. The page is shown by Microsoft Edge in
// app mode, talking to the same dispatcher as every host over the loopback
// bridge; the program ends when the user closes that window. GUI subsystem:
// no console window, no command-line options.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/application.h"
#include "hosts/closing.h"
#include "hosts/http_bridge.h"
#include "hosts/start_failure.h"
#include "platform/system.h"
#include "platform/windows/edge_launcher.h"
#include "platform/windows/edge_locator.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/win_dialogs.h"

namespace {

using pelmora::winhost::MessageKind;

constexpr char kTitle[] = "Pelmora App";

// Edge's window cannot be made full screen from outside; the page asks for
// full screen itself, so these have nothing left to do.
struct EdgeShell final : pelmora::Shell {
  void fullscreen() override {}
  void unfullscreen() override {}
};

std::wstring environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

// %LOCALAPPDATA%\Pelmora\Browser, made when missing: Edge's profile for the
// window, kept apart from the user's own browsing.
std::wstring browser_profile() {
  std::wstring base = environment(L"LOCALAPPDATA");
  if (base.empty()) base = environment(L"USERPROFILE") + L"\\AppData\\Local";
  std::wstring dir = base + L"\\Pelmora";
  CreateDirectoryW(dir.c_str(), nullptr);
  dir += L"\\Browser";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// When the data folder or the database cannot be had, start-up (and the
// schema migration after it) ends the process with a line on standard error
// that nobody sees without a console. Until the migration is done, such an
// end also says so in a message box.
std::atomic<bool> g_started{false};

void startup_failed() {
  if (g_started) return;
  pelmora::winhost::message_box(nullptr, kTitle,
                                "Pelmora App could not open its data folder (.korvane in your user folder) or its "
                                "database, so it cannot start.\n\nCheck that the folder is not read-only and that "
                                "the disk has space left, then start Pelmora App again.",
                                MessageKind::error);
}

// A failure after start-up has begun: its own message box, then the end.
// ExitProcess, not a return: threads of the services may still be running,
// and nothing is to be torn down under them.
[[noreturn]] void fail(const std::string& text) {
  g_started = true;  // said here; the start-up message would be a second one
  pelmora::winhost::message_box(nullptr, kTitle, text, MessageKind::error);
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(1);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace pelmora;
  platform::hold_end_requests();
  platform::tune_memory_for_calls();
  platform::set_up_time_zone();

  winhost::SingleInstance instance;
  // One copy per session, and per data folder (a copy in another session on
  // the same user folder would share its database and backups).
  auto folder = lock_data_folder();
  if (!instance.first() || (folder && folder->state() == platform::FolderLock::State::taken)) {
    if (!winhost::bring_first_window_forward()) {
      winhost::message_box(nullptr, kTitle, kAlreadyRunning, MessageKind::information);
    }
    return 0;
  }

  winhost::EdgeWindowOptions window;
  window.edge = winhost::find_edge();
  if (window.edge.empty()) {
    winhost::message_box(nullptr, kTitle,
                         "Pelmora App shows its window with Microsoft Edge, and Microsoft Edge was not found on this "
                         "computer.\n\nInstall Microsoft Edge (from microsoft.com/edge), then start Pelmora App again.",
                         MessageKind::error);
    return 1;
  }

  winhost::WinDialogs dialogs;
  EdgeShell shell;
  std::atexit(startup_failed);

  // Edge starts (a second or more on a cold morning) while start-up checks
  // the database (seconds for a year of bills read from a cold disk): the
  // bridge serves the page at once, and the page's calls wait for the
  // application, or are refused when start-up fails and the program ends.
  std::promise<Application*> started_app;
  std::shared_future<Application*> app_for_page = started_app.get_future().share();
  // Signing out or shutting down with the window open: the close backup, as
  // when the window closes.
  close_on_end_request(app_for_page);
  HttpBridge bridge(app_for_page, {});
  std::string why;
  if (!bridge.bind(&why)) {
    fail("Pelmora App could not start its connection to its window (" + why +
         ").\n\nRestart the computer and start Pelmora App again.");
  }
  bridge.serve();
  window.url = bridge.new_launch_url();
  window.profile_dir = browser_profile();
  winhost::EdgeWindow edge;
  if (Status opened = edge.open(window); !opened.ok()) {
    fail("Pelmora App could not open its window: Microsoft Edge did not start (" + opened.message() +
         ").\n\nRestart the computer and start Pelmora App again.");
  }
  dialogs.set_window_job(edge.job());

  Started started = Application::start(dialogs, shell);
  // The failure's own message shows over the window, whose calls wait
  // meanwhile; one without a message reaches startup_failed's message box
  // through the exit handlers. Edge, in this program's job, closes as main
  // returns.
  if (!started.ok()) {
    return end_start_failure(started.failure, dialogs, [&started_app] { started_app.set_value(nullptr); });
  }
  std::unique_ptr<Application> app = std::move(started.app);
  // Calls wait for the migration only once it has begun.
  app->run_startup_hook([&dialogs](const StartFailure& f) { std::exit(report_start_failure(f, dialogs)); });
  started_app.set_value(app.get());
  // A call returns once the migration is done; a failed one ends the process
  // before that.
  std::thread([started = app.get()] {
    started->call("runtime", "Environment", "[]");
    g_started = true;
  }).detach();

  edge.wait_until_closed();
  // The last backup set of the session, once the calls still running are
  // over. Calls still running past that may be using the services; they end
  // with the process, and everything they change is stored when it is made.
  close_and_exit(*app);
}
