// bench_backup: the start-up database check and a backup set's database copy
// on a large database, with a till saving bills throughout.
//
//   bench_backup <db-file> <scratch-dir>
// Works on a copy of <db-file> in <scratch-dir> (the data file stays as it
// is). Reports: the quick check's time (part of every start), the copy's
// time, and the longest CreateInvoice during the copy against the longest
// in as long a stretch without a backup.
#include <atomic>
#include <thread>

#include "backup/backup_service.h"
#include "backup/database_check.h"
#include "bench_util.h"
#include "platform/files.h"
#include "records/record_services.h"

namespace {

// Saves bills one after another until `stop`; answers the longest save.
double till(pelmora::ModelsCollection& m, const std::atomic<bool>& stop) {
  double longest = 0;
  static int number = 0;  // a number is issued once
  for (int i = 0; !stop; ++i) {
    auto t0 = bench::Clock::now();
    std::string doc =
        "{\"invoice_number\":\"B" + std::to_string(++number) + "\",\"items\":[{\"price\":120,\"quantity\":1}]}";
    if (!m.CreateInvoice("bench guest", "street", 120.0, true, pelmora::RawJson{doc}).ok())
      bench::die("CreateInvoice failed");
    longest = std::max(longest, bench::ms_between(t0, bench::Clock::now()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a busy counter, not a flood
  }
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmora;
  if (argc < 3) bench::die("usage: bench_backup <db-file> <scratch-dir>");
  const std::string cmd = bench::command_line(argc, argv);
  const std::string work = platform::join_path(argv[2], "bench-backup.sqlite");
  const std::string copy = platform::join_path(argv[2], "bench-backup-copy.sqlite");
  if (Status s = platform::copy_file(argv[1], work); !s.ok()) bench::die(s.message());

  auto t0 = bench::Clock::now();
  auto health = backup::check_database(work, true);
  double check_ms = bench::ms_between(t0, bench::Clock::now());
  if (health.damaged) bench::die("the data file is damaged: " + health.why);

  db::Database::Options o;
  o.log_statements = false;
  auto d = db::Database::open(work, o);
  if (!d.ok()) bench::die(d.message());
  ModelsCollection m(d.value());

  std::atomic<bool> stop{false};
  double during = 0;
  std::thread t([&] { during = till(m, stop); });
  t0 = bench::Clock::now();
  auto counts = backup::copy_database(*d.value(), copy, 256, nullptr);
  double copy_ms = bench::ms_between(t0, bench::Clock::now());
  stop = true;
  t.join();
  if (!counts.ok()) bench::die(counts.message());

  // The same stretch of billing with no backup running.
  stop = false;
  double without = 0;
  std::thread u([&] { without = till(m, stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(copy_ms)));
  stop = true;
  u.join();

  bench::report("start-up database check (quick_check)", check_ms, 0, "ms", "-", cmd);
  bench::report("backup: database copy", copy_ms, 0, "ms", "-", cmd);
  bench::report("backup: longest CreateInvoice during the copy", during, without, "ms",
                "longest CreateInvoice without a backup", cmd);
  platform::remove_file(work);
  platform::remove_file(copy);
  return 0;
}
