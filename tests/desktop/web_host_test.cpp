// The desktop window with real WebKit: a fixture page on the pelmora://app/
// site exercises the bridge, the site's policies and the uploads handler.
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "desktop_test_support.h"
#include "hosts/linux/web_host.h"

namespace pelmora::desktop {
namespace {

using testing::turn_until;

// A 3 x 2 PNG, as an uploaded logo would be.
std::string png_bytes() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
  gdk_pixbuf_fill(pixbuf, 0x10b981ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

const char kIndex[] = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title>
<script>window.inlineRan = true;</script>
<script type="module" crossorigin src="./assets/main.js"></script>
<link rel="stylesheet" crossorigin href="./assets/page.css">
</head><body></body></html>)html";

// Runs in the page. Reports go through the bridge as calls of "test.report".
const char kMain[] = R"js(
const bridge = window.webkit.messageHandlers.pelmora;
const send = (object, method, args) => bridge.postMessage(JSON.stringify({ object, method, args }));
const call = async (object, method, args) => JSON.parse(await send(object, method, args));
const report = (name, value) => call('test', 'report', [name, String(value)]);

(async () => {
  await report('inline-script-ran', window.inlineRan === true);
  await new Promise((resolve) => (document.readyState === 'complete' ? resolve() : addEventListener('load', resolve)));
  await report('style', getComputedStyle(document.body).marginLeft);
  await report('echo', await send('test', 'echo', ['₹ "quoted"\n']));

  await Promise.all([call('test', 'slow', []), call('test', 'fast', [])]);
  await report('both', 'resolved');

  const img = new Image();
  img.src = './my%20logo.png';
  try { await img.decode(); await report('img', img.naturalWidth + 'x' + img.naturalHeight); }
  catch (e) { await report('img', 'error ' + e); }

  const frame = document.createElement('iframe');
  frame.src = './picked.html';
  await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
  await report('frame-loaded', true);

  await report('window-open', window.open('pelmora://app/index.html') === null ? 'refused' : 'opened');
  await report('done', true);
})().catch((e) => report('failure', e));
)js";

// What a user might pick as a "logo": a page that tries the bridge.
const char kPicked[] = R"html(<!doctype html><html><body>
<script>window.webkit.messageHandlers.pelmora.postMessage('{"object":"picked","method":"ran","args":[]}');</script>
<img src="x" onerror="window.webkit.messageHandlers.pelmora.postMessage('{&quot;object&quot;:&quot;picked&quot;,&quot;method&quot;:&quot;onerror&quot;,&quot;args&quot;:[]}')">
</body></html>)html";

// What the page reported and asked for. Shared with the host's handlers,
// which run on worker threads that may still be finishing a call after the
// test has ended: they keep this alive, never the test.
struct PageLog {
  std::mutex mu;
  std::condition_variable cv;
  bool fast_arrived = false;
  bool slow_saw_fast = false;
  int running = 0;  // calls and file requests being answered
  std::map<std::string, std::string> reports;
  std::vector<std::string> calls;
  std::vector<std::string> fallback_paths;

  std::string answer(const std::string& request) {
    auto j = nlohmann::json::parse(request);
    std::string object = j.at("object"), method = j.at("method");
    std::unique_lock lock(mu);
    calls.push_back(object + "." + method);
    if (method == "report") {
      reports[j["args"][0]] = j["args"][1];
    } else if (method == "echo") {
      return bridge_reply_text(Reply{true, nlohmann::json(j["args"][0]).dump(), ""});
    } else if (method == "slow") {
      // Held until "fast" has arrived, which only happens while this one is
      // still running if every call has a thread of its own; run one after
      // the other, this waits out its bound instead.
      slow_saw_fast = cv.wait_for(lock, std::chrono::seconds(20), [this] { return fast_arrived; });
    } else if (method == "fast") {
      fast_arrived = true;
      cv.notify_all();
    }
    return bridge_reply_text(Reply{});
  }

  FileResponse serve(const std::string& path) {
    std::lock_guard lock(mu);
    fallback_paths.push_back(path);
    if (path == "/my logo.png") return FileResponse{200, png_bytes(), "image/png"};
    if (path == "/picked.html") return FileResponse{200, kPicked, "text/html; charset=utf-8"};
    return FileResponse{400, "Could not load file " + path.substr(1), "text/plain; charset=utf-8"};
  }

  // Counts a handler while it runs, so the test can wait for the last one.
  template <class F>
  auto counted(F&& work) {
    {
      std::lock_guard lock(mu);
      ++running;
    }
    auto result = work();
    std::lock_guard lock(mu);
    --running;
    cv.notify_all();
    return result;
  }
};

class WebHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    files_ = {{"index.html", kIndex}, {"assets/main.js", kMain}, {"assets/page.css", "body { margin-left: 37px; }"}};
  }
  void TearDown() override {
    if (!host_) return;
    // Release a "slow" call still waiting, so its thread can end.
    {
      std::lock_guard lock(log_->mu);
      log_->fast_arrived = true;
      log_->cv.notify_all();
    }
    host_.reset();  // closes the window
    // Let the loop finish what the window's disposal queued, and the answers
    // of calls still running reach their (now closed) page, before the next
    // test or the end of the process.
    turn_until([&] {
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
      std::lock_guard lock(log_->mu);
      return log_->running == 0;
    });
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }

  void open(std::string start_uri = kStartUri) {
    SiteHandlers site;
    site.page_file = [this](std::string_view method, std::string_view path) -> const EmbeddedFile* {
      if (method != "GET") return nullptr;
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
      for (const EmbeddedFile& f : files_)
        if (f.path == path) return &f;
      return nullptr;
    };
    site.fallback = [log = log_](const std::string& path) { return log->counted([&] { return log->serve(path); }); };
    site.call = [log = log_](const std::string& request) { return log->counted([&] { return log->answer(request); }); };
    host_ = std::make_unique<WebHost>(std::move(site));
    WindowOptions options;
    options.start_uri = std::move(start_uri);
    host_->open(options, [] {});
  }

  std::string report(const std::string& name) {
    std::lock_guard lock(log_->mu);
    auto it = log_->reports.find(name);
    return it == log_->reports.end() ? "<none>" : it->second;
  }

  std::vector<EmbeddedFile> files_;
  std::shared_ptr<PageLog> log_ = std::make_shared<PageLog>();
  std::unique_ptr<WebHost> host_;
};

TEST_F(WebHostTest, PageRunsFromItsSiteAndReachesTheBackendOnlyThroughTheBridge) {
  open();
  ASSERT_NE(host_->window(), nullptr);
  EXPECT_STREQ(gtk_window_get_title(host_->window()), "Pelmora App");
  gint w = 0, h = 0;
  gtk_window_get_default_size(host_->window(), &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_TRUE(gtk_window_get_resizable(host_->window()));

  ASSERT_TRUE(turn_until([&] { return report("done") != "<none>" || report("failure") != "<none>"; }))
      << "the fixture page never finished";
  EXPECT_EQ(report("failure"), "<none>");
  // The module loaded from the site (served as JavaScript); the inline
  // script did not run (the page's policy).
  EXPECT_EQ(report("inline-script-ran"), "false");
  // The style sheet applied: served as text/css, which nosniff insists on.
  EXPECT_EQ(report("style"), "37px");
  // The reply arrives as the text the bridge unwraps, byte for byte.
  EXPECT_EQ(report("echo"), "{\"result\":\"₹ \\\"quoted\\\"\\n\"}");
  // Each call runs on a thread of its own: one that blocks holds up nothing.
  EXPECT_EQ(report("both"), "resolved");
  // A path that is no page file reaches the uploads handler, decoded.
  EXPECT_EQ(report("img"), "3x2");
  EXPECT_EQ(report("window-open"), "refused");
  std::lock_guard lock(log_->mu);
  EXPECT_TRUE(log_->slow_saw_fast);
  const auto& paths = log_->fallback_paths;
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/my logo.png"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/picked.html"), paths.end());
  // The picked HTML file was shown sandboxed: its script never ran.
  for (const std::string& c : log_->calls) EXPECT_NE(c.rfind("picked.", 0), 0u) << c;
}

// What the web view went through while a navigation was tried.
struct NavigationLog {
  std::vector<std::string> uris;       // every change of the shown URI
  std::vector<std::string> committed;  // URIs whose load committed
};

TEST_F(WebHostTest, NavigationAwayFromTheSiteIsRefused) {
  open();
  WebKitWebView* view = host_->web_view();
  ASSERT_TRUE(
      turn_until([&] { return webkit_web_view_get_uri(view) != nullptr && !webkit_web_view_is_loading(view); }));
  NavigationLog log;
  gulong on_uri = g_signal_connect(view, "notify::uri", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
                                     static_cast<NavigationLog*>(data)->uris.push_back(webkit_web_view_get_uri(v));
                                   }),
                                   &log);
  gulong on_load =
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED)
                           static_cast<NavigationLog*>(data)->committed.push_back(webkit_web_view_get_uri(v));
                       }),
                       &log);

  // A refused navigation shows its URI while pending, then the page's again.
  // Were it allowed, a data: or file: page would commit and stay.
  for (const char* elsewhere : {"data:text/html,<p>elsewhere</p>", "file:///etc/hostname", "https://example.com/",
                                "pelmora://other/index.html"}) {
    log = {};
    webkit_web_view_load_uri(view, elsewhere);
    EXPECT_TRUE(turn_until([&] { return !log.uris.empty() && log.uris.back() == kStartUri; }, 30)) << elsewhere;
    EXPECT_TRUE(log.committed.empty()) << elsewhere << " committed";
  }

  // Within the site navigation works, as the detection above relies on.
  log = {};
  std::string again = std::string(kStartUri) + "?again";
  webkit_web_view_load_uri(view, again.c_str());
  EXPECT_TRUE(turn_until([&] { return !log.committed.empty(); }, 30));
  EXPECT_EQ(log.committed, std::vector<std::string>{again});
  g_signal_handler_disconnect(view, on_uri);
  g_signal_handler_disconnect(view, on_load);
}

}  // namespace
}  // namespace pelmora::desktop
