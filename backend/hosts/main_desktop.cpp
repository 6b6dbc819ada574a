// pelmora: the product. One GTK window showing the embedded page, whose calls
// reach the same dispatcher as in every host. No command-line options.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "app/application.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/web_host.h"

int main(int, char**) {
  using namespace pelmora;
  desktop::quiet_shell_logs();

  // The handlers reach the application through this pointer; the page makes
  // no request before the window exists, by which time it is set.
  Application* app_for_page = nullptr;
  desktop::SiteHandlers site;
  site.call = [&app_for_page](const std::string& request) {
    return bridge_reply_text(app_for_page->call_request(request));
  };
  site.fallback = [&app_for_page](const std::string& path) { return app_for_page->file_loader().serve(path); };

  desktop::GtkDialogs dialogs;
  desktop::WebHost host(std::move(site));
  std::unique_ptr<Application> app = Application::start_or_exit(dialogs, host);
  app_for_page = app.get();

  g_set_prgname("pelmora");
  g_set_application_name("Pelmora App");
  // GTK's own options are not ours to offer: the program takes none.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Error: cannot open the display\n", stderr);
    return 1;
  }
  host.open(desktop::WindowOptions{}, [] { gtk_main_quit(); });
  dialogs.set_parent(host.window());
  app->run_startup_hook();
  gtk_main();

  // Calls still running when the window closes may be using the services,
  // the dialogs and the host; they end with the process. std::exit leaves
  // this frame's objects standing, so nothing is torn down under them, and
  // everything they change is stored when it is made.
  std::exit(0);
}
