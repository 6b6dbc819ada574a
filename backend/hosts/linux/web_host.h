// The desktop window: a GTK window holding one WebKit web view that shows the
// embedded page from the pelmora://app/ site and carries the page's calls to
// the backend. Implements the window functions the page can call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/application.h"
#include "base/embedded.h"
#include "files/file_loader.h"
#include "hosts/linux/page_site.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace pelmora::desktop {

struct SiteHandlers {
  // Runs one bridge call given its request text and gives the reply text.
  // Runs on a worker thread of its own and may block (dialogs).
  std::function<std::string(const std::string& request)> call;
  // Answers a request that is not for a page file. Runs on a worker thread.
  std::function<FileResponse(const std::string& path)> fallback;
  // The page file a request is for, or null. Runs on the main thread.
  std::function<const EmbeddedFile*(std::string_view method, std::string_view path)> page_file = page_file_for;
};

struct WindowOptions {
  std::string title = "Pelmora App";
  int width = 1024;
  int height = 768;
  std::string start_uri = kStartUri;
};

class WebHost final : public Shell {
 public:
  explicit WebHost(SiteHandlers handlers);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Builds and shows the window and starts loading the page. Main thread,
  // after gtk_init. `on_closed` runs when the window has been closed.
  void open(const WindowOptions& options, std::function<void()> on_closed);

  GtkWindow* window() const;        // null before open() and after closing
  WebKitWebView* web_view() const;  // likewise

  // Safe from any thread; the window changes on the main loop.
  void fullscreen() override;
  void unfullscreen() override;

  struct Impl;  // the GTK side, opaque here

 private:
  std::unique_ptr<Impl> impl_;
};

// Keeps GLib, GTK and WebKit to errors only on standard error. Must run
// before anything else logs.
void quiet_shell_logs();

}  // namespace pelmora::desktop
