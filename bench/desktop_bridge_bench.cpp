// pelmora-bridge-bench: the desktop host built from its own sources (WebHost,
// the bridge, the dispatcher, a fresh HOME) with a bench page in place of the
// product's page. The page calls CountInvoices through the real message
// handler, awaiting each answer before the next call, then posts a last
// "bench.Done". The gap between two consecutive calls arriving here is one
// whole round trip as the page lives it (page -> host -> dispatcher -> host
// -> page -> next call). Prints the p50 and p99 of those gaps in ms:
//   roundtrip <p50> <p99> <calls>
//
// With PELMORA_BENCH_DAY_DB naming a database of bench_gen's year of bills, a
// copy of it in HOME becomes the program's database and the calls are one busy
// day's ListInvoices (as bench_http asks it over the browser host); the median
// round trip is then reported against the sqlite3 shell's JSON output of the
// same rows.
//
//   pelmora-bridge-bench [calls]       (needs a display; HOME is used as is)
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "base/embedded.h"
#include "bench_util.h"
#include "hosts/linux/web_host.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/main_loop.h"
#include "platform/system.h"

namespace {

constexpr int kWarmUp = 50;

const char kPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head>
<body><script src="bench.js"></script></body></html>
)";

// Calls go out exactly as frontend/src/shared/bridge.js sends them.
const char kScript[] = R"(
(async () => {
  const handler = window.webkit.messageHandlers.pelmora;
  const params = new URLSearchParams(location.search);
  const calls = Number(params.get('calls'));
  const body = params.get('day')
    ? JSON.stringify({ object: 'ModelsCollection', method: 'ListInvoices', args: ['all', params.get('from'), params.get('to')] })
    : JSON.stringify({ object: 'ModelsCollection', method: 'CountInvoices', args: [] });
  let failure = '';
  for (let i = 0; i < calls; i++) {
    const reply = JSON.parse(await handler.postMessage(body));
    if ('error' in reply) { failure = reply.error; break; }
  }
  await handler.postMessage(JSON.stringify({ object: 'bench', method: 'Done', args: [failure] }));
})();
)";

const pelmora::EmbeddedFile kBenchPage{"bench.html", std::string_view(kPage, sizeof kPage - 1)};
const pelmora::EmbeddedFile kBenchScript{"bench.js", std::string_view(kScript, sizeof kScript - 1)};

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmora;
  platform::tune_memory_for_calls();  // as the product's main does
  const char* day_db = std::getenv("PELMORA_BENCH_DAY_DB");
  const int calls = day_db ? 20 : argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
  const int warm_up = day_db ? 3 : kWarmUp;
  std::string home;
  if (day_db) {
    const char* h = std::getenv("HOME");
    if (!h) bench::die("HOME is not set");
    home = h;
    std::filesystem::create_directories(home + "/.korvane");
    std::filesystem::copy_file(day_db, home + "/.korvane/db.sqlite", std::filesystem::copy_options::overwrite_existing);
  }

  std::mutex mu;
  std::vector<bench::Clock::time_point> arrivals;
  std::string failure;
  bool done = false;

  Application* app_for_page = nullptr;
  desktop::SiteHandlers site;
  site.call = [&](const std::string& request) -> std::string {
    auto now = bench::Clock::now();
    {
      std::lock_guard<std::mutex> lock(mu);
      arrivals.push_back(now);
    }
    if (request.find("\"object\":\"bench\"") != std::string::npos) {
      std::lock_guard<std::mutex> lock(mu);
      done = true;
      size_t at = request.find("\"args\":[\"");
      if (at != std::string::npos && request.compare(at + 9, 2, "\"]") != 0) failure = request.substr(at);
      desktop::post_to_main([] { gtk_main_quit(); });
      return "{\"result\":null}";
    }
    return bridge_reply_text(app_for_page->call_request(request));
  };
  site.fallback = [&app_for_page](const std::string& path) { return app_for_page->file_loader().serve(path); };
  site.page_file = [](std::string_view method, std::string_view path) -> const EmbeddedFile* {
    if (method != "GET") return nullptr;
    if (path == "/bench.html") return &kBenchPage;
    if (path == "/bench.js") return &kBenchScript;
    return nullptr;
  };

  desktop::GtkDialogs dialogs;
  desktop::WebHost host(std::move(site));
  Started started = Application::start(dialogs, host);
  if (!started.ok()) bench::die(started.failure.error_text);
  std::unique_ptr<Application> app = std::move(started.app);
  app_for_page = app.get();
  if (!gtk_init_check(nullptr, nullptr)) bench::die("cannot open the display");
  desktop::WindowOptions window;
  window.start_uri = "pelmora://app/bench.html?calls=" + std::to_string(calls + warm_up);
  if (day_db) window.start_uri += std::string("&day=1&from=") + bench::kDayFrom + "&to=" + bench::kDayTo;
  app->run_startup_hook([](const StartFailure& f) { bench::die(f.error_text); });
  if (day_db) bench::wait_for_start_backup(home);
  host.open(window, [] { gtk_main_quit(); });
  gtk_main();

  std::lock_guard<std::mutex> lock(mu);
  if (!done) bench::die("the window closed before the bench page finished");
  if (!failure.empty()) bench::die("a call failed: " + failure);
  std::vector<double> gaps;
  for (size_t i = static_cast<size_t>(warm_up) + 1; i < arrivals.size(); ++i)
    gaps.push_back(bench::ms_between(arrivals[i - 1], arrivals[i]));
  if (day_db) {
    auto shell = bench::cli_costs(day_db, bench::kDaySql, 20);
    bench::report("ListInvoices of a day (~980 bills) over the desktop host's bridge", bench::median(gaps),
                  bench::median_of(shell, &bench::Cost::wall_ms), "ms", "sqlite3 shell, .mode json, .timer",
                  bench::command_line(argc, argv, {"TZ", "HOME", "DISPLAY", "PELMORA_BENCH_DAY_DB"}));
  }
  std::fprintf(stderr, "roundtrip %.4f %.4f %zu\n", bench::quantile(gaps, 0.5), bench::quantile(gaps, 0.99),
               gaps.size());
  (void)app.release();  // as the product does: calls may still hold services
  return 0;
}
