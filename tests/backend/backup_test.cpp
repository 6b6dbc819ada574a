// Backup sets: written, checked, listed, rotated and restored, under real
// files, with bills being saved alongside.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "backup/backup_service.h"
#include "base/paths.h"
#include "platform/files.h"
#include "records/record_services.h"
#include "records/schema.h"
#include "settings/sealed_store.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

// A program's data folder with a migrated database, its services, settings
// and a picture.
struct Install {
  // Declared before `paths`, whose initializer calls dir.path(): members are built in declaration
  // order, so this one must stay first. Destroyed last for the same reason, after the services and
  // the database below have let go of the files it removes.
  TempDir dir;
  AppPaths paths = paths_under(dir.path());
  // Shared: the same handle goes to ModelsCollection and BackupService, so the bills the models
  // save and the copies the backups make go through one open database.
  std::shared_ptr<db::Database> db;
  std::unique_ptr<SealedStore> store;
  std::unique_ptr<ModelsCollection> models;
  std::unique_ptr<backup::BackupService> backups;

  // Builds the folders first, since the database file and the sealed settings live under them. It
  // then brings the schema up to date before any service is made over it.
  Install() {
    for (auto* d : {&paths.base, &paths.cache, &paths.uploads}) fs::create_directories(*d);
    db::Database::Options o;
    o.log_statements = false;
    db = db::Database::open(paths.database, o).value();
    // EXPECT, not ASSERT: a failed migration is recorded and construction still finishes, so the
    // failure surfaces in the test that uses this install.
    EXPECT_TRUE(records::migrate(*db).ok());
    store = std::make_unique<SealedStore>(paths.base, paths.cache, kKey);
    models = std::make_unique<ModelsCollection>(db);
    // Gets the same key as the store, over the same paths and database.
    backups = std::make_unique<backup::BackupService>(paths, db, *store, kKey);
  }

  // Saves bills numbered `from` to `to` inclusive. Bill i is "AN<i>", totals 100 + i and has one
  // item at that price; for example, bills(1, 3) makes AN1, AN2 and AN3 at 101, 102 and 103. A
  // failed save stops the loop and fails the test.
  void bills(int from, int to) {
    for (int i = from; i <= to; ++i)
      ASSERT_TRUE(
          models
              ->CreateInvoice("guest " + std::to_string(i), "street", 100.0 + i, true,
                              RawJson{"{\"invoice_number\":\"AN" + std::to_string(i) +
                                      "\",\"items\":[{\"price\":" + std::to_string(100 + i) + ",\"quantity\":1}]}"})
              .ok());
  }
  std::int64_t count() { return models->CountInvoices().value(); }
  // Reads a sealed settings document back through the store and parses its text, so restores can
  // be compared as JSON values.
  Json doc(const std::string& name) { return Json::parse(store->ReadJson(name).value().text); }
};

// Fills only an id, a creation time in seconds and a size, which is all the rotation cases vary.
// Size defaults to 1 so that only the budget cases need to give one.
backup::BackupInfo info(const std::string& id, std::int64_t created_s, std::uint64_t size = 1) {
  backup::BackupInfo b;
  b.id = id;
  b.created_s = created_s;
  b.size = size;
  return b;
}

}  // namespace

TEST(Backup, SetIsCheckedListedAndHoldsBillsSettingsAndPictures) {
  Install in;
  in.bills(1, 40);
  // After this delete, the copy still holds 40 invoice rows while the set reports 39 bills. The
  // deleted row counts in check_copy's invoices but not as a bill.
  ASSERT_TRUE(in.models->DeleteInvoice(Id{3}).ok());
  ASSERT_TRUE(in.store->WriteJson("configVariables", RawJson{R"({"invoicePrefix":"AN"})"}).ok());
  // 3000 bytes, so set.size > 3000 below shows that the uploads are counted in the set's size.
  write_file(in.paths.uploads + "/logo.png", std::string(3000, '\x89'));

  auto made = in.backups->create_now("owner");
  ASSERT_TRUE(made.ok()) << made.message();
  auto sets = backup::list_backups(in.backups->backups_dir());
  ASSERT_EQ(sets.size(), 1u);
  const auto& set = sets[0];
  EXPECT_EQ(set.id, made.value().id);
  EXPECT_EQ(set.bills, 39);  // the deleted one is not a bill
  EXPECT_EQ(set.last_bill, "AN40");
  EXPECT_EQ(set.reason, "owner");
  EXPECT_GT(set.size, 3000u);
  auto copied = backup::check_copy(set.path + "/db.sqlite");
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(copied.value().invoices, 40);
  EXPECT_EQ(read_file(set.path + "/uploads/logo.png"), std::string(3000, '\x89'));
  // The sealed settings file must be copied byte for byte under its own file name, with nothing
  // re-sealed on the way.
  const std::string sealed = fs::path(in.store->file_path("configVariables")).filename().string();
  EXPECT_EQ(read_file(set.path + "/cache/" + sealed), read_file(in.store->file_path("configVariables")));
  // Nothing half-written is left beside it.
  for (auto& e : fs::directory_iterator(in.backups->backups_dir()))
    EXPECT_EQ(e.path().filename().string().rfind("backup-", 0), 0u) << e.path();
}

// A settings file that can no longer be read must not stop the set. It is skipped while the bills
// still go in.
TEST(Backup, DamagedSettingsFileIsLeftOutAndTheRestIsBackedUp) {
  Install in;
  in.bills(1, 3);
  ASSERT_TRUE(in.store->WriteJson("CarryCounters", RawJson{R"({"kot":4})"}).ok());
  ASSERT_TRUE(in.store->WriteJson("configVariables", RawJson{R"({"a":1})"}).ok());
  // Written over after a valid write: the file exists under its proper name but no longer holds
  // what the store sealed.
  write_file(in.store->file_path("CarryCounters"), "damaged");
  auto made = in.backups->create_now("owner");
  ASSERT_TRUE(made.ok()) << made.message();
  const std::string bad = fs::path(in.store->file_path("CarryCounters")).filename().string();
  EXPECT_FALSE(fs::exists(made.value().path + "/cache/" + bad));
  EXPECT_EQ(made.value().bills, 3);
}

TEST(Backup, RestoreBringsBackEveryBillAndSettingAndCanItselfBeUndone) {
  Install in;
  in.bills(1, 25);
  ASSERT_TRUE(in.store->WriteJson("CarryCounters", RawJson{R"({"kot":25})"}).ok());
  write_file(in.paths.uploads + "/logo.png", "old logo");
  // This set holds 25 bills, kot 25 and the old logo. The changes after it must all be undone by
  // the restore.
  auto first = in.backups->create_now("owner");
  ASSERT_TRUE(first.ok()) << first.message();

  in.bills(26, 31);
  ASSERT_TRUE(in.store->WriteJson("CarryCounters", RawJson{R"({"kot":31})"}).ok());
  write_file(in.paths.uploads + "/logo.png", "new logo");
  // restore_now returns once the restore is complete, so the counts below are read straight after
  // it.
  ASSERT_TRUE(in.backups->restore_now(first.value().id).ok());
  EXPECT_EQ(in.count(), 25);
  EXPECT_EQ(in.models->HighestInvoiceNumber("AN").value(), 25);
  EXPECT_EQ(in.doc("CarryCounters"), Json({{"kot", 25}}));
  EXPECT_EQ(read_file(in.paths.uploads + "/logo.png"), "old logo");

  // The state before the restore was kept first; restoring it undoes the restore.
  auto sets = backup::list_backups(in.backups->backups_dir());
  // The restore first kept the live state as a set with this reason. It holds 31 bills, the number
  // at the moment of the restore.
  auto undo = std::find_if(sets.begin(), sets.end(), [](auto& s) { return s.reason == "before restore"; });
  ASSERT_NE(undo, sets.end());
  EXPECT_EQ(undo->bills, 31);
  ASSERT_TRUE(in.backups->restore_now(undo->id).ok());
  EXPECT_EQ(in.count(), 31);
  EXPECT_EQ(in.doc("CarryCounters"), Json({{"kot", 31}}));
  // Billing goes on from the restored numbers.
  in.bills(32, 32);
  EXPECT_EQ(in.models->HighestInvoiceNumber("AN").value(), 32);
}

TEST(Backup, RestoreWhileBillsAreSavedLosesNoAnsweredBill) {
  Install in;
  in.bills(1, 50);
  auto first = in.backups->create_now("owner");
  ASSERT_TRUE(first.ok());

  std::atomic<bool> stop{false};
  std::atomic<int> answered_count{0};
  std::mutex mu;
  std::set<std::string> answered;
  std::vector<std::thread> tills;
  for (int t = 0; t < 3; ++t) {
    // Three tills save bills under unique names. A refused save is skipped and never recorded, so
    // only bills the caller saw succeed are checked.
    tills.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        std::string name = "till" + std::to_string(t) + "-" + std::to_string(i);
        if (!in.models->CreateInvoice(name, "x", 1.0, true, priced(1.0)).ok()) continue;
        std::lock_guard<std::mutex> lock(mu);
        answered.insert(name);
        ++answered_count;
      }
    });
  }
  while (answered_count < 30) std::this_thread::yield();
  Status restored = in.backups->restore_now(first.value().id);
  // The count is taken as the restore returns. Waiting for 10 more answered bills makes sure the
  // tills kept saving into the restored file before stopping.
  std::int64_t after_restore = answered_count;
  while (answered_count < after_restore + 10) std::this_thread::yield();
  stop = true;
  for (auto& t : tills) t.join();
  ASSERT_TRUE(restored.ok()) << restored.message();

  // Every answered bill is in the live file or in the set made before the restore.
  auto names = [](db::Database& d) {
    std::set<std::string> out;
    for (auto& r : sql_rows(d, "SELECT customer_name FROM invoices")) out.insert(r[0]);
    return out;
  };
  EXPECT_EQ(sql_rows(*in.db, "PRAGMA integrity_check")[0][0], "ok");
  auto live = names(*in.db);
  auto sets = backup::list_backups(in.backups->backups_dir());
  auto undo = std::find_if(sets.begin(), sets.end(), [](auto& s) { return s.reason == "before restore"; });
  ASSERT_NE(undo, sets.end());
  db::Database::Options o;
  o.log_statements = false;
  // Opened on its own handle, straight from the set folder, to read the names it kept.
  auto kept_db = db::Database::open(undo->path + "/db.sqlite", o).value();
  auto kept = names(*kept_db);
  int lost = 0;
  // A bill answered before the restore must be in the kept set, and one answered after it must be
  // in the live file. Being missing from both is a loss.
  for (auto& n : answered)
    if (!live.count(n) && !kept.count(n)) ++lost;
  EXPECT_EQ(lost, 0);
  // At least 60: the 50 restored bills plus the 10 or more answered after the restore.
  EXPECT_GE(live.size(), 60u);  // the 50 restored and the bills after
}

TEST(Backup, HalfWrittenSetNeverCountsAndGoesAtStart) {
  Install in;
  in.bills(1, 5);
  auto good = in.backups->create_now("owner");
  ASSERT_TRUE(good.ok());
  // What a kill in the middle of a set leaves: its files under the partial
  // name, even a manifest that claims it was checked.
  const std::string partial = in.backups->backups_dir() + "/.partial-20260101T000000Z";
  // fs::copy makes the folder itself: Windows' copy refuses one that exists.
  fs::copy(good.value().path, partial, fs::copy_options::recursive);
  // And a set folder whose manifest never got written.
  fs::create_directories(in.backups->backups_dir() + "/backup-20260102T000000Z");
  // Neither the partial copy (despite its manifest) nor the folder without a manifest is listed;
  // only the finished set is.
  auto sets = backup::list_backups(in.backups->backups_dir());
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].id, good.value().id);
  // Clears the folder under the partial name and keeps the finished set.
  in.backups->remove_partial_sets();
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(good.value().path));
}

TEST(Backup, CopyOfADatabaseThatIsBeingWrittenHoldsTheCountsOfTheCopiedState) {
  Install in;
  in.bills(1, 200);
  // The destructor stops and joins the writer even when an ASSERT below leaves the test early.
  // Declared after `in`, it is destroyed first, so the thread never outlives the models it calls.
  struct Till {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Till() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } till;
  till.thread = std::thread([&] {
    while (!till.stop) (void)in.models->CreateInvoice("more", "x", 1.0, true, priced(1.0));
  });
  TempDir out;
  for (int round = 0; round < 5; ++round) {
    // Small steps: the copy is restarted by the writes between them.
    auto counts = backup::copy_database(*in.db, out.file("copy.sqlite"), 2, nullptr);
    ASSERT_TRUE(counts.ok()) << counts.message();
    auto checked = backup::check_copy(out.file("copy.sqlite"));
    ASSERT_TRUE(checked.ok()) << checked.message();
    // The counts copy_database returns must equal what check_copy reads from the finished file.
    // They describe the copied state, not the live one when the call returned.
    EXPECT_EQ(checked.value(), counts.value()) << "round " << round;
    // At least the 200 bills saved before the writer started.
    EXPECT_GE(counts.value().invoices, 200);
  }
}

namespace {

// `rows` bills of about 700 bytes each, written straight into the file: a
// database of many pages, so that a copy takes many steps.
void bulk_bills(db::Database& d, int rows) {
  // A recursive CTE yields i = 1..rows, one row each. hex(randomblob(300)) gives a 600-character
  // address, so each row is about 700 bytes; 4000 rows is roughly 2.8 MB. Names are "bulk i" and
  // numbers "BK" i.
  sql_rows(d, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                  ") INSERT INTO invoices (created_at, updated_at, customer_name, customer_address, total_cost, paid, "
                  "data) SELECT '2026-01-01 10:00:00+05:30', '2026-01-01 10:00:00+05:30', 'bulk ' || i, "
                  "hex(randomblob(300)), i, 1, '{\"invoice_number\":\"BK' || i || '\"}' FROM n");
}

// Opens the file on its own handle and gathers the names. A set drops repeats, so its size equals
// the row count only when no name appears twice.
std::set<std::string> customer_names(const std::string& file) {
  db::Database::Options o;
  o.log_statements = false;
  auto d = db::Database::open(file, o).value();
  std::set<std::string> out;
  for (auto& r : sql_rows(*d, "SELECT customer_name FROM invoices")) out.insert(r[0]);
  return out;
}

}  // namespace

TEST(Backup, SetTakenWhileATillSavesBillsHoldsEveryBillAnsweredBeforeIt) {
  Install in;
  bulk_bills(*in.db, 4000);  // a few MB: the copy takes several steps
  std::mutex mu;
  std::vector<std::string> answered;
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::thread till([&] {
    for (int i = 0; !stop; ++i) {
      std::string name = "till-" + std::to_string(i);
      // Each refused bill is counted, because the backup must not block saving.
      if (!in.models->CreateInvoice(name, "street", 10.0, true, priced(10.0)).ok()) {
        ++failures;
        continue;
      }
      std::lock_guard<std::mutex> lock(mu);
      answered.push_back(name);
    }
  });
  // Copies the list under the lock, so the main thread never reads it while the till appends.
  auto answered_now = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return answered;
  };
  while (answered_now().size() < 5) std::this_thread::yield();
  // The bills answered before create_now began. Every one of them must be in the set.
  const std::vector<std::string> before = answered_now();
  auto made = in.backups->create_now("saving");
  stop = true;
  till.join();

  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(failures, 0) << "a bill was refused while the backup ran";
  auto sets = backup::list_backups(in.backups->backups_dir());
  ASSERT_EQ(sets.size(), 1u);
  auto checked = backup::check_copy(sets[0].path + "/db.sqlite");
  ASSERT_TRUE(checked.ok()) << checked.message();
  auto manifest = Json::parse(read_file(sets[0].path + "/backup.json"));
  // The manifest's count, the listed bill count and the copy's own count must agree.
  EXPECT_EQ(manifest["counts"]["invoices"], checked.value().invoices);
  EXPECT_EQ(sets[0].bills, checked.value().invoices);
  auto names = customer_names(sets[0].path + "/db.sqlite");
  // Names are unique, so this equality shows that no row is present twice in the copy.
  EXPECT_EQ(names.size(), static_cast<size_t>(checked.value().invoices));
  // The first and last bulk rows both made it in.
  EXPECT_EQ(names.count("bulk 1") + names.count("bulk 4000"), 2u);
  int missing = 0;
  for (const auto& n : before)
    if (!names.count(n)) ++missing;
  EXPECT_EQ(missing, 0) << "of " << before.size() << " bills answered before the backup began";
}

TEST(Backup, BillsSavedBetweenTheCopysStepsGoIntoItWithoutStartingItOver) {
  Install in;
  bulk_bills(*in.db, 1500);
  TempDir out;
  const int pages_per_step = 8;
  int steps = 0;
  std::vector<std::string> between;
  // A bill saved after every step but the last, as a till would between them.
  auto counts = backup::copy_database(*in.db, out.file("copy.sqlite"), pages_per_step, [&](double done) {
    ++steps;
    // done reaches 1.0 on the last step. A bill saved then would land after the copy finished, so
    // none is made.
    if (done >= 1.0) return;
    std::string name = "between-" + std::to_string(steps);
    ASSERT_TRUE(in.models->CreateInvoice(name, "street", 10.0, true, priced(10.0)).ok());
    between.push_back(name);
  });
  ASSERT_TRUE(counts.ok()) << counts.message();
  auto checked = backup::check_copy(out.file("copy.sqlite"));
  ASSERT_TRUE(checked.ok()) << checked.message();
  EXPECT_EQ(checked.value(), counts.value());
  // Every bill saved between steps is in the copy: 1500 bulk rows plus one for each non-final
  // step.
  EXPECT_EQ(counts.value().invoices, 1500 + static_cast<std::int64_t>(between.size()));
  auto names = customer_names(out.file("copy.sqlite"));
  for (const auto& n : between) EXPECT_EQ(names.count(n), 1u) << n;
  // Started over after a bill, the copy would take the steps of the whole
  // file again each time; going on, it takes about one per `pages_per_step`.
  const std::int64_t pages = std::stoll(sql_rows(*in.db, "PRAGMA page_count")[0][0]);
  EXPECT_GT(between.size(), 10u);
  // About one step per 8 pages, plus a little slack. For a file of 800 pages, at most 103 steps.
  EXPECT_LE(steps, pages / pages_per_step + 3) << "pages: " << pages;
}

TEST(BackupRotation, KeepsRecentSetsOneADayOneAMonthWithinTheBudget) {
  const std::int64_t day = 86400;
  const std::int64_t now = 1796000000;  // a fixed moment, so months fall the same way every run
  struct Case {
    const char* what;
    std::vector<backup::BackupInfo> sets;  // newest first
    backup::Rotation rotation;
    std::vector<std::string> removed;
  };
  // UINT64_MAX as the budget means size never removes a set in these cases.
  backup::Rotation last3{3, 0, 0, UINT64_MAX};
  backup::Rotation days2{1, 2, 0, UINT64_MAX};
  backup::Rotation months2{1, 0, 2, UINT64_MAX};
  backup::Rotation budget{10, 30, 12, 25};
  // In the budget case, sizes are 10 each against 25: a + b = 20 fits and adding c makes 30. So c
  // and d, the oldest, go. In the case after it, a alone is 100 and stays while b goes.
  std::vector<Case> cases = {
      {"only the last three",
       {info("e", now), info("d", now - 1), info("c", now - 2), info("b", now - 3)},
       last3,
       {"b"}},
      {"one a day: the newest of each of the last two days",
       {info("a", now), info("b", now - 100), info("c", now - day), info("d", now - day - 100),
        info("e", now - 5 * day)},
       days2,
       {"b", "d", "e"}},
      {"one a month for two months",
       {info("a", now), info("b", now - 40 * day), info("c", now - 41 * day), info("d", now - 400 * day)},
       months2,
       {"c", "d"}},
      {"the oldest go first when over the budget, never the newest",
       {info("a", now, 10), info("b", now - 1, 10), info("c", now - 2, 10), info("d", now - 3, 10)},
       budget,
       {"c", "d"}},
      {"a newest set over the budget on its own stays", {info("a", now, 100), info("b", now - 1, 1)}, budget, {"b"}},
      {"nothing to remove", {info("a", now)}, last3, {}},
  };
  for (auto& c : cases) {
    auto removed = backup::sets_to_remove(c.sets, now, c.rotation);
    // Sorted so the comparison ignores the order sets_to_remove returns; each expected list is
    // written sorted.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, c.removed) << c.what;
  }
}

TEST(Backup, ProgressTellsTheJobAndItsOutcome) {
  Install in;
  in.bills(1, 10);
  // CreateBackup only starts the job; progress is then polled until busy is false.
  ASSERT_TRUE(in.backups->CreateBackup().ok());
  Json p;
  do {
    p = Json::parse(in.backups->BackupProgress().text);
    EXPECT_EQ(p["action"], "backup");
    EXPECT_GE(p["percent"].get<int>(), 0);
    EXPECT_LE(p["percent"].get<int>(), 100);
    std::this_thread::yield();
  } while (p["busy"].get<bool>());
  // Success shows as an empty error and a non-empty done.
  EXPECT_EQ(p["error"], "");
  EXPECT_NE(p["done"], "");
  auto list = Json::parse(in.backups->ListBackups().text);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["bills"], 10);
  EXPECT_EQ(list[0]["lastBill"], "AN10");
  // A restore of a set that is not there fails in words, after starting.
  ASSERT_TRUE(in.backups->RestoreBackup("backup-nothing").ok());
  do {
    p = Json::parse(in.backups->BackupProgress().text);
    std::this_thread::yield();
  } while (p["busy"].get<bool>());
  EXPECT_NE(p["error"].get<std::string>().find("no longer there"), std::string::npos) << p.dump();
  EXPECT_EQ(in.count(), 10);
}

#ifndef _WIN32
namespace {

// Sends one bridge call. A non-200 status becomes an object with only "error", so callers can test
// for "result".
Json bridge_call(ServeProcess& s, const std::string& object, const std::string& method, const Json& args) {
  auto [status, body] = s.bridge(Json{{"object", object}, {"method", method}, {"args", args}}.dump());
  if (status != 200) return Json{{"error", "HTTP " + std::to_string(status)}};
  return Json::parse(body);
}

// Waits (by asking) until the program's backup job is over.
Json wait_for_job(ServeProcess& s) {
  // Also returns when a reply has no result, so a failing bridge call ends the wait instead of
  // stalling on a missing field.
  for (;;) {
    Json p = bridge_call(s, "App", "BackupProgress", Json::array());
    if (!p.contains("result") || !p["result"]["busy"].get<bool>()) return p;
    std::this_thread::yield();
  }
}

}  // namespace

// 40,000 rows of about 700 bytes each, so that a set is still being copied when the process is
// killed.
TEST(BackupKill, KillDuringABackupLeavesEarlierSetsWholeAndCountsNothingHalfWritten) {
  TempDir home;
  {
    // A database big enough that a set takes a while to copy.
    fs::create_directories(home.file(".korvane"));
    db::Database::Options o;
    o.log_statements = false;
    auto d = db::Database::open(home.file(".korvane/db.sqlite"), o).value();
    ASSERT_TRUE(records::migrate(*d).ok());
    sql_rows(*d,
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
             "INSERT INTO invoices (created_at, updated_at, customer_name, customer_address, total_cost, paid, data) "
             "SELECT '2026-01-01 10:00:00+05:30', '2026-01-01 10:00:00+05:30', 'guest ' || i, hex(randomblob(300)), "
             "i, 1, '{\"invoice_number\":\"AN' || i || '\"}' FROM n");
  }
  const std::string dir = home.file(".korvane/backups");
  std::string first_id;
  {
    ServeProcess serve(home.path());
    // The set made at start, for what changed since the last (none).
    Json done = wait_for_job(serve);
    ASSERT_EQ(done["result"]["error"], "") << done.dump();
    auto sets = backup::list_backups(dir);
    ASSERT_EQ(sets.size(), 1u);
    first_id = sets[0].id;
    ASSERT_TRUE(bridge_call(serve, "App", "CreateBackup", Json::array()).contains("result"));
    // Killed while the set is being written.
    for (;;) {
      Json p = bridge_call(serve, "App", "BackupProgress", Json::array());
      // Leaves once the copy has passed 0%, or once the job is already over. The checks after the
      // kill hold either way.
      if (!p["result"]["busy"].get<bool>() || p["result"]["percent"].get<int>() > 0) break;
      std::this_thread::yield();
    }
    serve.kill_hard();
  }
  auto sets = backup::list_backups(dir);
  ASSERT_FALSE(sets.empty());
  // The last entry in the list is the set made at the first start; it must survive the kill.
  EXPECT_EQ(sets.back().id, first_id);
  for (auto& s : sets) {
    auto c = backup::check_copy(s.path + "/db.sqlite");
    ASSERT_TRUE(c.ok()) << s.id << ": " << c.message();
    // Every listed set passes its check and holds all 40,000 rows, so nothing half-written is
    // listed.
    EXPECT_EQ(c.value().invoices, 40000) << s.id;
  }
  // The next start clears what the kill left.
  {
    ServeProcess serve(home.path());
    wait_for_job(serve);
    // After the second start and its job, only finished sets are left in the folder.
    for (auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().rfind("backup-", 0), 0u) << e.path();
  }
}
#endif

namespace {

// Ids of the sets list_backups accepts in `dir`, for comparing two folders.
std::set<std::string> set_ids(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& s : backup::list_backups(dir)) out.insert(s.id);
  return out;
}

// The state GetBackupFolder reports, including its "problem" text.
Json folder_state(Install& in) { return Json::parse(in.backups->GetBackupFolder().text); }

}  // namespace

TEST(BackupSecondFolder, EachSetLandsInBothFoldersAndBothCopiesVerify) {
  Install in;
  TempDir usb;
  in.bills(1, 12);
  write_file(in.paths.uploads + "/logo.png", std::string(2000, 'x'));
  // Nothing chosen: an install from before the choice existed.
  EXPECT_EQ(in.backups->second_folder(), "");
  ASSERT_TRUE(in.backups->SetBackupFolder(usb.path()).ok());
  EXPECT_EQ(in.backups->second_folder(), usb.path());

  auto made = in.backups->create_now("owner");
  ASSERT_TRUE(made.ok()) << made.message();
  auto there = backup::list_backups(usb.path());
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].id, made.value().id);
  EXPECT_EQ(there[0].bills, 12);
  // Same size in both folders: the second copy is whole.
  EXPECT_EQ(there[0].size, made.value().size);
  for (const auto* dir : {&made.value().path, &there[0].path}) {
    auto c = backup::check_copy(*dir + "/db.sqlite");
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ(c.value().invoices, 12);
    EXPECT_EQ(read_file(*dir + "/uploads/logo.png"), std::string(2000, 'x'));
  }
  for (auto& e : fs::directory_iterator(usb.path()))
    EXPECT_EQ(e.path().filename().string().rfind("backup-", 0), 0u) << e.path();
  EXPECT_EQ(folder_state(in)["problem"], "");

  // The list says where each one is.
  std::multiset<std::string> places;
  for (auto& s : Json::parse(in.backups->ListBackups().text)) places.insert(s["place"].get<std::string>());
  // One set listed from each folder: "here" for this computer, "second" for the chosen folder.
  EXPECT_EQ(places, (std::multiset<std::string>{"here", "second"}));

  // Cleared again: later sets stay on this computer only.
  ASSERT_TRUE(in.backups->SetBackupFolder("").ok());
  EXPECT_EQ(in.backups->second_folder(), "");
  in.bills(13, 13);
  ASSERT_TRUE(in.backups->create_now("owner").ok());
  // Clearing the choice leaves the earlier copy on the drive untouched; the new set goes only
  // here.
  EXPECT_EQ(backup::list_backups(usb.path()).size(), 1u);
}

TEST(BackupSecondFolder, ChoiceThatIsNoFolderIsRefusedAndNothingStored) {
  Install in;
  TempDir usb;
  write_file(usb.path() + "/a-file", "x");
  // Refused in turn: a path that does not exist, a file, and this install's own backup folder.
  for (const std::string& bad : {usb.path() + "/not-there", usb.path() + "/a-file", in.backups->backups_dir()}) {
    // Made each round, so the third candidate exists as a folder and is refused for what it is,
    // not for being absent.
    fs::create_directories(in.backups->backups_dir());
    EXPECT_FALSE(in.backups->SetBackupFolder(bad).ok()) << bad;
    EXPECT_EQ(in.backups->second_folder(), "") << bad;
  }
}

TEST(BackupSecondFolder, MissingFolderIsReportedOnceAndCopiesResumeWhenItIsBack) {
  Install in;
  TempDir usb;
  const std::string drive = usb.path() + "/drive";
  fs::create_directories(drive);
  ASSERT_TRUE(in.backups->SetBackupFolder(drive).ok());
  in.bills(1, 3);
  ASSERT_TRUE(in.backups->create_now("owner").ok());

  // Unplugged: the backups go on here; the trouble is told, and stays told
  // (not a new report per set) while the drive is away.
  fs::rename(drive, usb.path() + "/away");
  std::string told;
  for (int i = 0; i < 2; ++i) {
    in.bills(4 + i, 4 + i);
    auto made = in.backups->create_now("saving");
    ASSERT_TRUE(made.ok()) << made.message();
    EXPECT_TRUE(backup::check_copy(made.value().path + "/db.sqlite").ok());
    std::string problem = folder_state(in)["problem"];
    EXPECT_NE(problem.find(drive), std::string::npos) << problem;
    EXPECT_NE(problem.find("still made on this computer"), std::string::npos) << problem;
    if (i == 1) {
      // The second report is identical to the first, so the trouble is told once and not again per
      // set.
      EXPECT_EQ(problem, told);
    }
    told = problem;
  }
  EXPECT_EQ(backup::list_backups(in.backups->backups_dir()).size(), 3u);
  EXPECT_FALSE(fs::exists(drive));  // nothing was made in its place

  // Back: the next set is copied, and so are the two made while it was
  // away, each checked there; the report clears.
  fs::rename(usb.path() + "/away", drive);
  in.bills(9, 9);
  auto made = in.backups->create_now("saving");
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(folder_state(in)["problem"], "");
  EXPECT_EQ(set_ids(drive).count(made.value().id), 1u);
  // The drive now holds the same sets as this computer.
  EXPECT_EQ(set_ids(drive), set_ids(in.backups->backups_dir()));
  for (const auto& s : backup::list_backups(drive)) {
    auto c = backup::check_copy(s.path + "/db.sqlite");
    ASSERT_TRUE(c.ok()) << s.id << ": " << c.message();
    EXPECT_EQ(c.value().invoices, s.bills) << s.id;
  }
  for (auto& e : fs::directory_iterator(drive))
    EXPECT_EQ(e.path().filename().string().rfind("backup-", 0), 0u) << e.path();
}

TEST(BackupSecondFolder, CatchingUpCopiesWhatItsRotationKeepsAndSkipsASetThatFailsItsCheck) {
  Install in;
  TempDir usb;
  const std::string drive = usb.path() + "/drive";
  fs::create_directories(drive);
  ASSERT_TRUE(in.backups->SetBackupFolder(drive).ok());
  in.bills(1, 1);
  ASSERT_TRUE(in.backups->create_now("owner").ok());
  fs::rename(drive, usb.path() + "/away");
  // Away for longer than the rotation's last sets: only those it keeps go.
  const size_t away = backup::Rotation{}.keep_last + 2;
  for (size_t i = 0; i < away; ++i) {
    in.bills(int(i) + 2, int(i) + 2);
    ASSERT_TRUE(in.backups->create_now("saving").ok());
  }
  // One of them damaged here since: it must not land there as a checked set.
  const auto here = backup::list_backups(in.backups->backups_dir());
  // The fourth newest set is overwritten here. It must fail its check and be kept off the drive.
  const std::string damaged = here[3].id;
  write_file(here[3].path + "/db.sqlite", "not a database any more");

  fs::rename(usb.path() + "/away", drive);
  in.bills(100, 100);
  auto made = in.backups->create_now("saving");
  ASSERT_TRUE(made.ok()) << made.message();
  const auto there = set_ids(drive);
  const std::string problem = folder_state(in)["problem"];
  for (const auto& id : set_ids(in.backups->backups_dir()))
    if (id != damaged) {
      // Every set kept here, except the damaged one, reaches the drive when it returns.
      EXPECT_EQ(there.count(id), 1u) << id << " was not copied when the drive came back: " << problem;
    }
  EXPECT_EQ(there.count(damaged), 0u);
  // Catching up copies no more than the rotation keeps.
  EXPECT_LE(there.size(), backup::Rotation{}.keep_last);
  for (const auto& s : backup::list_backups(drive)) EXPECT_TRUE(backup::check_copy(s.path + "/db.sqlite").ok()) << s.id;
  for (auto& e : fs::directory_iterator(drive))
    EXPECT_EQ(e.path().filename().string().rfind("backup-", 0), 0u) << e.path();
  // The failed one is told.
  EXPECT_NE(problem.find(drive), std::string::npos) << problem;
}

// Three old manifests marked verified, a day apart, stand for sets left on the drive long ago.
TEST(BackupSecondFolder, SetsThereAreRotatedByTheSameRuleAndCanBeRestored) {
  Install in;
  TempDir usb;
  ASSERT_TRUE(in.backups->SetBackupFolder(usb.path()).ok());
  // Old sets already on the drive, made months ago: beyond one a month, they go.
  for (int i = 0; i < 3; ++i) {
    std::string dir = usb.path() + "/backup-2020010" + std::to_string(i + 1) + "T000000Z";
    fs::create_directories(dir);
    write_file(dir + "/backup.json", Json{{"verified", true}, {"created_s", 1577836800 + i * 86400}}.dump());
  }
  const size_t made = backup::Rotation{}.keep_last + 2;
  for (size_t i = 0; i < made; ++i) {
    in.bills(int(i) + 1, int(i) + 1);
    ASSERT_TRUE(in.backups->create_now("saving").ok());
  }
  // After keep_last + 2 new sets, the drive's old sets are gone as well. Both folders hold the
  // same keep_last sets.
  EXPECT_EQ(set_ids(usb.path()), set_ids(in.backups->backups_dir()));
  EXPECT_EQ(set_ids(usb.path()).size(), backup::Rotation{}.keep_last);

  // A set only the drive still has restores like one kept here.
  auto oldest_here = backup::list_backups(in.backups->backups_dir()).back();
  ASSERT_TRUE(fs::remove_all(oldest_here.path) > 0);
  ASSERT_TRUE(in.backups->restore_now(oldest_here.id).ok());
  EXPECT_EQ(in.count(), oldest_here.bills);
}
