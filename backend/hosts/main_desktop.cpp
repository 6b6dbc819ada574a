// pelmora: the product. One GTK window showing the embedded page, whose calls
// reach the same dispatcher as in every host. No command-line options.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtk/gtk.h>

#include "app/application.h"
#include "hosts/closing.h"
#include "hosts/linux/web_host.h"
#include "hosts/start_failure.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/main_loop.h"
#include "platform/system.h"

int main(int, char**) {
  using namespace pelmora;
  platform::hold_end_requests();
  platform::tune_memory_for_calls();
  desktop::quiet_shell_logs();

  // The page starts loading while start-up checks the database (below), so
  // its calls wait here, on their worker threads, for the application; it is
  // null when start-up failed and the program is ending.
  std::promise<Application*> started_app;
  std::shared_future<Application*> app_for_page = started_app.get_future().share();
  desktop::SiteHandlers site;
  site.call = [app_for_page](const std::string& request) {
    Application* app = app_for_page.get();
    if (app == nullptr) return bridge_reply_text(Reply{false, "null", kNotStarted});
    return bridge_reply_text(app->call_request(request));
  };
  site.fallback = [app_for_page](const std::string& path) {
    Application* app = app_for_page.get();
    return app != nullptr ? app->file_loader().serve(path) : FileResponse{404, "", ""};
  };

  g_set_prgname("pelmora");
  g_set_application_name("Pelmora App");
  // GTK's own options are not ours to offer: the program takes none. It is
  // ready before start-up so that a failure there (a damaged database) can
  // be shown in a message box.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Error: cannot open the display\n", stderr);
    return 1;
  }
  desktop::adopt_main_thread();

  desktop::GtkDialogs dialogs;
  // One copy per data folder: two windows on one database would each make
  // their backups over the other's.
  auto folder = lock_data_folder();
  if (folder && folder->state() == platform::FolderLock::State::taken) {
    std::fputs("Error: Pelmora App is already running on this data folder\n", stderr);
    dialogs.message("Pelmora App", kAlreadyRunning);
    return 1;
  }
  // Ended by the system (signed out, shut down, a SIGTERM): the close backup,
  // as when the window closes.
  close_on_end_request(app_for_page);
  desktop::WebHost host(std::move(site));
  // The window shows at once and the page loads while start-up checks the
  // database on a thread of its own: a year of bills read from a cold disk
  // in the morning takes seconds, and a program that shows nothing for that
  // long gets started a second time. A damaged database is asked about over
  // the window, which answers meanwhile.
  bool closed = false;
  host.open(desktop::WindowOptions{}, [&closed] {
    closed = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
  dialogs.set_parent(host.window());
  Started started;
  std::atomic<bool> start_over{false};
  std::thread starter([&] {
    started = Application::start(dialogs, host);
    start_over = true;
    desktop::post_to_main([] {});  // wakes the loop below
  });
  desktop::turn_main_loop_until([&start_over] { return start_over.load(); });
  starter.join();
  if (!started.ok()) {
    return end_start_failure(started.failure, dialogs, [&started_app] { started_app.set_value(nullptr); });
  }
  std::unique_ptr<Application> app = std::move(started.app);
  // Calls wait for the migration only once it has begun: begin it before the
  // page's waiting calls go on.
  app->run_startup_hook([&dialogs](const StartFailure& f) { std::exit(report_start_failure(f, dialogs)); });
  started_app.set_value(app.get());
  if (!closed) gtk_main();

  // A call still running (a bill being saved) finishes before the process
  // ends; one held by a dialog that can no longer show is not waited for.
  close_and_exit(*app);
}
