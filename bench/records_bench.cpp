// bench_records: record reads through the real dispatcher (Application::call,
// statement log on, JSON text out) against the sqlite3 command-line program
// answering the equivalent query on the same file in JSON mode.
//
//   TZ=Asia/Kolkata bench_records <db-file from bench_gen> [scale] > /dev/null
//
// The figures are CPU time (user + system) per call, median of the runs: the
// work itself, which other programs busy on the same machine do not inflate.
// Wall times go to standard error beside them. The statement log goes to
// standard output like in the product; the figures to $BENCH_RESULTS (or
// standard error). [scale] multiplies the number of runs.
#include <time.h>

#include <cstdio>
#include <memory>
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

struct Query {
  const char* figure;
  const char* method;
  const char* args;
  std::string sql;  // what a person would type into sqlite3 for the same rows
  int runs;
  int cli_reps;  // statements timed in one sqlite3 session
  const char* object = "ModelsCollection";
};

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) bench::die("usage: bench_records <db-file> [scale]");
  const std::string file = argv[1];
  const int scale = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const std::string cmd = bench::command_line(argc, argv);

  using namespace pelmora;
  pelmora::db::Database::Options o;  // statement log on, as in the product
  auto d = db::Database::open(file, o);
  if (!d.ok()) bench::die(d.message());
  AppPaths paths{"/nonexistent", "/nonexistent/cache", "/nonexistent/uploads", file};
  CancelledDialogs dialogs;
  NoWindow shell;
  AppOptions options;
  Application app(paths, d.value(), dialogs, shell, options);
  app.run_startup_hook([](const StartFailure& f) { bench::die(f.error_text); });

  // The billing screen's question on the last day of the year of bills: the
  // page sends the day's bounds in UTC and the backend adds a day to the end.
  const char* day_args = R"(["all","2024-12-30T18:30:00.000Z","2024-12-31T18:29:59.999Z"])";
  const std::string day_sql =
      "SELECT id, created_at, updated_at, customer_name, customer_address, total_cost, paid, data FROM invoices "
      "WHERE deleted_at IS NULL AND created_at >= '2024-12-31 00:00:00+05:30' "
      "AND created_at < '2025-01-01 23:59:59.999+05:30' ORDER BY id;";

  const std::string kHighestScan =
      "SELECT max(CAST(substr(n, 5) AS integer)) FROM (SELECT json_extract(data, '$.invoice_number') AS n FROM "
      "invoices WHERE json_valid(data)) WHERE substr(n, 1, 4) = 'INV-';";
  const char* kPickUp =
      R"([{"CustomerName":"","CustomerAddress":"..","Paid":true,"Data":{"orderType":"pick-up","tableNo":"",)"
      R"("items":[{"id":1,"name":"Tea","title":"Cup","quantity":1,"price":20}]}}])";
  {
    Reply r = app.call("BillsCollection", "SetNumbering", R"(["INV-","1"])");
    if (!r.ok) bench::die("SetNumbering failed: " + r.error);
  }
  std::vector<Query> queries = {
      {"ListInvoices, one day of 1M bills", "ListInvoices", day_args, day_sql, 9 * scale, 9 * scale},
      {"CountInvoices, 1M bills", "CountInvoices", "[]", "SELECT count(*) FROM invoices WHERE deleted_at IS NULL;",
       9 * scale, 9 * scale},
      // "New Invoice" asks this before every new bill. The reference is the
      // search it used to make: one pass over every bill ever stored,
      // deleted ones included. It is one row of the counters now (the pass
      // is made once, at the first start of the older file).
      {"HighestInvoiceNumber, 1M bills", "HighestInvoiceNumber", R"(["INV-"])", kHighestScan, 9 * scale, 9 * scale},
      // The number issued with a new bill, in the transaction that stores it.
      {"OpenBill of a numbered pick-up bill, 1M bills", "OpenBill", kPickUp, kHighestScan, 9 * scale, 9 * scale,
       "BillsCollection"},
      {"NextKotNumber, 1M bills", "NextKotNumber", "[]", kHighestScan, 9 * scale, 9 * scale, "BillsCollection"},
      {"ListCategories, 25 categories", "ListCategories", "[]",
       "SELECT id, created_at, updated_at, name, description, data FROM categories WHERE deleted_at IS NULL "
       "ORDER BY id;",
       300 * scale, 300},
      {"ListProducts, 500 products", "ListProducts", "[]",
       "SELECT id, created_at, updated_at, name, description, category_id, data FROM products WHERE deleted_at IS "
       "NULL ORDER BY id;",
       100 * scale, 100},
  };

  // The answers must be what the page would get: check the day's list once
  // against the shell's count of the same rows.
  {
    Reply r = app.call("ModelsCollection", "ListInvoices", day_args);
    if (!r.ok) bench::die("ListInvoices failed: " + r.error);
    auto j = nlohmann::json::parse(r.result);
    std::string count_sql = day_sql;
    count_sql.replace(0, count_sql.find(" FROM"), "SELECT count(*)");
    count_sql.replace(count_sql.find(" ORDER BY"), std::string::npos, ";");
    std::string out;
    bench::run_timed({"sqlite3", "-batch", file}, count_sql + "\n", &out);
    if (std::to_string(j.size()) + "\n" != out)
      bench::die("ListInvoices answered " + std::to_string(j.size()) + " bills, sqlite3 counts " + out);
    std::fprintf(stderr, "ListInvoices: %zu bills of the day, %zu bytes of JSON\n", j.size(), r.result.size());
  }

  for (const Query& q : queries) {
    // Warm up both sides: the file's pages are in the page cache for either.
    for (int i = 0; i < 2; ++i) (void)app.call(q.object, q.method, q.args);
    std::vector<bench::Cost> ours;
    for (int i = 0; i < q.runs; ++i) {
      double c0 = thread_cpu_ms();
      auto t0 = bench::Clock::now();
      Reply r = app.call(q.object, q.method, q.args);
      auto t1 = bench::Clock::now();
      double c1 = thread_cpu_ms();
      if (!r.ok) bench::die(std::string(q.method) + " failed: " + r.error);
      ours.push_back({c1 - c0, bench::ms_between(t0, t1)});
    }
    auto ref = bench::cli_costs(file, q.sql, q.cli_reps);
    std::fprintf(stderr, "%s: wall ms, median: ours %.3f, sqlite3 %.3f\n", q.method,
                 bench::median_of(ours, &bench::Cost::wall_ms), bench::median_of(ref, &bench::Cost::wall_ms));
    bench::report(q.figure, bench::median_of(ours, &bench::Cost::cpu_ms), bench::median_of(ref, &bench::Cost::cpu_ms),
                  "ms CPU", "sqlite3 CLI, .mode json, .timer", cmd + " > /dev/null");
  }
  return 0;
}
