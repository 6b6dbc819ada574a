// bench_reports: the report screen's summaries of a busy restaurant's month
// (about 15,000 bills) and year (about 180,000), through the real dispatcher,
// against the goals the owner waits for: a month in under 1 s, a year in
// under 5 s; and the report list's first page of each (1 s and 3 s). The figures are wall time per call, median of the
// runs (the owner waits for the wall clock); CPU time goes to standard error beside it.
//
//   TZ=Asia/Kolkata bench_reports <db-file from bench_gen, 180000 bills> [runs] > /dev/null
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "bench_util.h"

namespace {

struct NoWindow final : pelmora::Shell {
  void fullscreen() override {}
  void unfullscreen() override {}
};

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Case {
  const char* figure;
  const char* object;
  const char* method;
  const char* args;
  double goal_ms;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) bench::die("usage: bench_reports <db-file> [runs]");
  const std::string file = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string cmd = bench::command_line(argc, argv);

  using namespace pelmora;
  db::Database::Options o;  // statement log on, as in the product
  auto d = db::Database::open(file, o);
  if (!d.ok()) bench::die(d.message());
  AppPaths paths{"/nonexistent", "/nonexistent/cache", "/nonexistent/uploads", file};
  CancelledDialogs dialogs;
  NoWindow shell;
  Application app(paths, d.value(), dialogs, shell, AppOptions{});
  app.run_startup_hook([](const StartFailure& f) { bench::die(f.error_text); });

  // The page's bounds in India: July 2024, and the whole of 2024.
  const char* month = R"(["2024-06-30T18:30:00.000Z","2024-07-30T18:30:00.000Z"])";
  const char* year = R"(["2023-12-31T18:30:00.000Z","2024-12-30T18:30:00.000Z"])";
  // The report list opens on the first page of its range, with the range's count.
  const char* month_page = R"(["all","2024-06-30T18:30:00.000Z","2024-07-30T18:30:00.000Z",0,10])";
  const char* year_page = R"(["all","2023-12-31T18:30:00.000Z","2024-12-30T18:30:00.000Z",0,10])";
  const char* R = "ReportsCollection";
  const char* M = "ModelsCollection";
  const std::vector<Case> cases = {
      {"tax summary, a month (~15,000 bills)", R, "TaxSummary", month, 1000},
      {"sales summary, a month (~15,000 bills)", R, "SalesSummary", month, 1000},
      {"tax summary, a year (~180,000 bills)", R, "TaxSummary", year, 5000},
      {"sales summary, a year (~180,000 bills)", R, "SalesSummary", year, 5000},
      {"report list, first page of a month", M, "ListInvoicesPage", month_page, 1000},
      {"report list, first page of a year", M, "ListInvoicesPage", year_page, 3000},
  };
  for (const Case& c : cases) {
    Reply first = app.call(c.object, c.method, c.args);  // warms the page cache
    if (!first.ok) bench::die(std::string(c.method) + " failed: " + first.error);
    if (std::string(c.method) == "TaxSummary") {
      auto j = nlohmann::json::parse(first.result);
      std::fprintf(stderr, "%s: %lld bills, total %lld paise, differing %zu\n", c.figure, j["bills"].get<long long>(),
                   j["stored"].get<long long>(), j["differing"].size());
    }
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
      double c0 = thread_cpu_ms();
      auto t0 = bench::Clock::now();
      Reply r = app.call(c.object, c.method, c.args);
      auto t1 = bench::Clock::now();
      double c1 = thread_cpu_ms();
      if (!r.ok) bench::die(std::string(c.method) + " failed: " + r.error);
      wall.push_back(bench::ms_between(t0, t1));
      cpu.push_back(c1 - c0);
    }
    std::fprintf(stderr, "%s: median wall %.1f ms, CPU of the calling thread %.1f ms\n", c.figure, bench::median(wall),
                 bench::median(cpu));
    bench::report(c.figure, bench::median(wall), c.goal_ms, "ms", "the goal", cmd + " > /dev/null");
  }
  return 0;
}
