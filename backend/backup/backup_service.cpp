#include "backup/backup_service.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "backup/document_restore.h"
#include "platform/files.h"
#include "platform/log.h"
#include "records/database.h"
#include "records/statements.h"
#include "records/time_text.h"
#include "settings/sealed_store.h"

namespace pelmora::backup {

namespace {

using Json = nlohmann::json;

constexpr char kSetHead[] = "backup-";
constexpr char kPartialHead[] = ".partial-";
constexpr char kManifest[] = "backup.json";
// The settings documents the page keeps; restored by name so that a restore
// takes its turn among the page's own writes.
const char* const kDocuments[] = {"CarryCounters", "configVariables"};
constexpr std::int64_t kSavingInterval_s = 30 * 60;
// The sealed document holding the owner's choice of a second folder:
// {"second":"<path>"}; absent (older installs) means none.
constexpr char kFolderDocument[] = "backupFolder";

// How far the clock may be behind the newest bill or backup before the
// cashier is told: a clock set right again by a few seconds, or bills of
// another till a minute ahead, are no reason to stop billing.
constexpr std::int64_t kClockSlack_s = 5 * 60;

std::int64_t system_now_s() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string stamp(std::int64_t s) { return logging::file_stamp(s); }

bool starts_with(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

constexpr char kInsideDataText[] =
    "that folder is inside the program's data folder, so every backup would hold all the earlier ones and the "
    "data folder would double in size with each. Choose a folder outside it, on a USB drive or another disk.";

// Each checked set's description in `folder`, by the folder's name.
void each_manifest(const std::string& folder, const std::function<void(const std::string& id, const Json&)>& fn) {
  auto entries = platform::list_directory(folder, nullptr);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (!e.is_directory || !starts_with(e.name, kSetHead)) continue;
    auto text = platform::read_whole_file(platform::join_path(platform::join_path(folder, e.name), kManifest), nullptr,
                                          1 << 20);
    if (!text) continue;
    Json m = Json::parse(*text, nullptr, false);
    if (m.is_object() && m.value("verified", false)) fn(e.name, m);
  }
}

// The highest sequence number of a set in `folder`; 0 when none has one.
std::uint64_t highest_sequence(const std::string& folder) {
  std::uint64_t highest = 0;
  each_manifest(folder, [&](const std::string&, const Json& m) {
    if (m.contains("sequence") && m["sequence"].is_number_unsigned())
      highest = std::max(highest, m["sequence"].get<std::uint64_t>());
  });
  return highest;
}

// One statement's single integer, or a failure.
Result<std::int64_t> integer(sqlite3* h, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) return Status::Error(sqlite3_errmsg(h));
  int rc = sqlite3_step(st);
  std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  std::string err = rc == SQLITE_ROW ? "" : sqlite3_errmsg(h);
  sqlite3_finalize(st);
  if (!err.empty()) return Status::Error(err);
  return v;
}

Result<CopyCounts> counts(db::Session& s) {
  auto c = records::count_all_rows(s);
  if (!c.ok()) return c.status();
  return CopyCounts{c.value().categories, c.value().products, c.value().invoices};
}

// A copy's database, for reading the records' statements on it; never
// written, and its statements not logged.
Result<std::shared_ptr<db::Database>> open_copy(const std::string& path) {
  db::Database::Options o;
  o.read_only = true;
  o.log_statements = false;
  o.max_connections = 1;
  auto d = db::Database::open(path, o);
  if (!d.ok()) return Status::Error("the copy could not be opened: " + d.message());
  return d;
}

Status exec(sqlite3* h, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(h, sql, nullptr, nullptr, &err) == SQLITE_OK) return Status::Ok();
  std::string text = err ? err : sqlite3_errmsg(h);
  sqlite3_free(err);
  return Status::Error(text);
}

struct Handle {
  sqlite3* h = nullptr;
  ~Handle() {
    if (h) sqlite3_close_v2(h);
  }
};

Status open(Handle& out, const std::string& path, int flags) {
  int rc = sqlite3_open_v2(path.c_str(), &out.h, flags, nullptr);
  if (rc != SQLITE_OK)
    return Status::Error("open " + path + ": " + (out.h ? sqlite3_errmsg(out.h) : sqlite3_errstr(rc)));
  sqlite3_busy_timeout(out.h, 5000);
  return Status::Ok();
}

// Forces a file's contents to the disk.
Status to_disk(const std::string& path) {
  platform::FileError error;
  auto f = platform::File::open(path, platform::File::Mode::WriteExisting, &error);
  if (!f) return Status::Error("the copy could not be opened to be saved to the disk: " + error.text);
  if (Status s = f->flush_to_disk(); !s.ok()) return s;
  return f->close();
}

Status copy_tree(const std::string& from, const std::string& to) {
  auto entries = platform::list_directory(from, nullptr);
  if (!entries) return Status::Ok();  // nothing uploaded yet
  if (std::string e = platform::ensure_directory(to); !e.empty()) return Status::Error(e);
  for (const auto& e : *entries) {
    std::string a = platform::join_path(from, e.name), b = platform::join_path(to, e.name);
    Status s = e.is_directory ? copy_tree(a, b) : platform::copy_file(a, b);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

// Files under `dir` with their sizes, for comparing a copy with its source.
void sizes(const std::string& dir, const std::string& prefix, std::map<std::string, std::uint64_t>& out) {
  auto entries = platform::list_directory(dir, nullptr);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.is_directory) sizes(platform::join_path(dir, e.name), prefix + e.name + "/", out);
    else out[prefix + e.name] = e.size;
  }
}

}  // namespace

Result<CopyCounts> check_copy(const std::string& path) {
  Handle h;
  if (Status s = open(h, path, SQLITE_OPEN_READONLY); !s.ok()) return s;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h.h, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
    return Status::Error(sqlite3_errmsg(h.h));
  std::string report;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    auto* line = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (line && std::string(line) != "ok" && report.size() < 300) report += std::string(line) + "; ";
  }
  std::string err = rc == SQLITE_DONE ? "" : sqlite3_errmsg(h.h);
  sqlite3_finalize(st);
  if (!err.empty()) return Status::Error("the copy is damaged: " + err);
  if (!report.empty()) return Status::Error("the copy is damaged: " + report);
  auto copy = open_copy(path);
  if (!copy.ok()) return copy.status();
  auto session = copy.value()->session();
  if (!session.ok()) return session.status();
  return counts(session.value());
}

Result<CopyCounts> copy_database(db::Database& source, const std::string& target, int pages_per_step,
                                 const std::function<void(double)>& progress, bool writes_held) {
  platform::remove_file(target);
  Handle dst;
  if (Status s = open(dst, target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); !s.ok()) return s;
  // The copy's last step commits it, under the writers' lock: forcing a
  // whole database to the disk there would hold billing back for seconds.
  // It is forced once the lock is let go, before the copy counts.
  if (Status s = exec(dst.h, "PRAGMA synchronous=OFF"); !s.ok()) return s;

  // The copy reads through the connection this program writes through, one
  // step at a time under the writers' lock: a bill waits for one step at
  // most, and SQLite puts each bill committed between steps into the copy as
  // it is written, so the copy never starts over for this program's own
  // bills. Only another program's writes restart it; billing elsewhere that
  // never pauses long enough gets the copy in one step after three tries.
  // Everything touching the backup object or `dst` happens under the lock:
  // the writers' commits reach `dst` through it.
  sqlite3_backup* b = nullptr;
  auto drop = [&] {
    if (!b) return;
    (void)source.with_writer(
        [&](sqlite3*, db::Session&) {
          sqlite3_backup_finish(b);
          b = nullptr;
          return Status::Ok();
        },
        writes_held);
  };
  struct OnExit {
    const std::function<void()> run;
    ~OnExit() { run(); }
  } on_exit{drop};

  // What the steps wrote is forced to the disk now and then, outside the
  // lock: left to pile up in the system's cache, it makes every bill's own
  // sync wait behind it (the file system writes it out first).
  const long flush_every = std::max(1L, (32L << 20) / 4096 / std::max(pages_per_step, 1));
  for (int attempt = 0; attempt < 3; ++attempt) {
    long steps = 0;
    for (;;) {
      int rc = SQLITE_OK;
      int total = 0;
      double done = 0;
      std::optional<CopyCounts> copied;
      Status s = source.with_writer(
          [&](sqlite3* w, db::Session& on_writer) -> Status {
            if (!b) b = sqlite3_backup_init(dst.h, "main", w, "main");
            if (!b) return Status::Error("copying the database: " + std::string(sqlite3_errmsg(dst.h)));
            // data_version moves only for other connections' commits: equal
            // around the last step and the counts, nothing but the copied
            // state was counted.
            auto before = integer(w, "PRAGMA data_version");
            rc = sqlite3_backup_step(b, pages_per_step);
            total = sqlite3_backup_pagecount(b);
            if (total > 0) done = 1.0 - double(sqlite3_backup_remaining(b)) / total;
            if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return Status::Ok();
            sqlite3_backup_finish(b);
            b = nullptr;
            if (rc != SQLITE_DONE) return Status::Error("copying the database: " + std::string(sqlite3_errstr(rc)));
            // The copy is whole and no writer of ours can run: the source
            // holds exactly what the copy holds until the lock is let go.
            if (Status t = exec(w, "BEGIN"); !t.ok()) return t;
            auto c = counts(on_writer);
            auto after = integer(w, "PRAGMA data_version");
            (void)exec(w, "COMMIT");
            if (!c.ok()) return c.status();
            if (before.ok() && after.ok() && before.value() == after.value()) copied = c.value();
            return Status::Ok();
          },
          writes_held);
      if (!s.ok()) return s;
      if (progress && done > 0) progress(done);
      if (copied) {
        if (Status f = to_disk(target); !f.ok()) return f;
        if (progress) progress(1.0);
        return *copied;
      }
      if (rc == SQLITE_DONE) break;  // another program wrote meanwhile: copy again
      if ((steps + 1) % flush_every == 0)
        if (Status f = to_disk(target); !f.ok()) return f;
      // Another program's writes start the copy over; one that never pauses
      // could keep it going for ever: after a few times the steps a whole
      // copy needs, this try is given up.
      long budget = 4L * (std::max(total, 1) / std::max(pages_per_step, 1) + 1) + 100;
      if (++steps >= budget) break;
      if (rc != SQLITE_OK) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the other program's turn
    }
    drop();
  }
  // The copy and the counts in one go: this program's writers wait for the
  // whole copy, the other program's in their lock wait.
  std::optional<CopyCounts> copied;
  Status s = source.with_writer(
      [&](sqlite3* w, db::Session& on_writer) -> Status {
        for (int tries = 0;; ++tries) {
          if (Status t = exec(w, "BEGIN"); !t.ok()) return t;
          auto c = counts(on_writer);
          if (!c.ok()) {
            (void)exec(w, "COMMIT");
            if (c.message() != sqlite3_errstr(SQLITE_BUSY) || tries > 200) return c.status();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the other program's turn
            continue;
          }
          sqlite3_backup* one = sqlite3_backup_init(dst.h, "main", w, "main");
          int rc = one ? sqlite3_backup_step(one, -1) : SQLITE_ERROR;
          if (one) sqlite3_backup_finish(one);
          (void)exec(w, "COMMIT");
          if (rc != SQLITE_DONE) return Status::Error("copying the database: " + std::string(sqlite3_errstr(rc)));
          copied = c.value();
          return Status::Ok();
        }
      },
      writes_held);
  if (!s.ok()) return s;
  if (Status f = to_disk(target); !f.ok()) return f;
  if (progress) progress(1.0);
  return *copied;
}

namespace {

// Newest first. Sets made within one second are told apart by the number
// their name ends in ("-2", "-3", ... "-10"), counted, not compared as text:
// the rotation here and in the second folder must agree on which is newer.
std::uint64_t set_sequence(const std::string& id) {
  size_t dash = id.find_last_of('-');
  if (dash == std::string::npos || dash < sizeof kSetHead || dash + 1 == id.size() || id.size() - dash > 10) return 1;
  std::uint64_t n = 0;
  for (size_t i = dash + 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return 1;
    n = n * 10 + static_cast<std::uint64_t>(id[i] - '0');
  }
  return n;
}

// In the order the sets were made: by their sequence number, which a clock
// set back or forward does not disturb; sets from before sets were numbered
// are older than every numbered one, and among themselves go by their time.
bool newest_first(const BackupInfo& a, const BackupInfo& b) {
  if (a.sequence != b.sequence) return a.sequence > b.sequence;
  if (a.created_s != b.created_s) return a.created_s > b.created_s;
  std::uint64_t sa = set_sequence(a.id), sb = set_sequence(b.id);
  return sa != sb ? sa > sb : a.id > b.id;
}

}  // namespace

std::vector<BackupInfo> list_backups(const std::string& backups_dir) {
  std::vector<BackupInfo> out;
  auto entries = platform::list_directory(backups_dir, nullptr);
  if (!entries) return out;
  for (const auto& e : *entries) {
    if (!e.is_directory || !starts_with(e.name, kSetHead)) continue;
    std::string dir = platform::join_path(backups_dir, e.name);
    auto text = platform::read_whole_file(platform::join_path(dir, kManifest), nullptr, 1 << 20);
    if (!text) continue;
    Json m = Json::parse(*text, nullptr, false);
    if (!m.is_object() || !m.value("verified", false)) continue;
    BackupInfo info;
    info.id = e.name;
    info.path = dir;
    info.created_s = m.value("created_s", std::int64_t(0));
    const Json& sequence = m.contains("sequence") ? m["sequence"] : Json();
    info.sequence = sequence.is_number_unsigned() ? sequence.get<std::uint64_t>() : 0;
    info.bills = m.value("bills", std::int64_t(0));
    info.last_bill = m.value("last_bill", std::string());
    info.reason = m.value("reason", std::string());
    info.size = platform::tree_size(dir);
    out.push_back(std::move(info));
  }
  std::sort(out.begin(), out.end(), newest_first);
  return out;
}

std::vector<std::string> sets_to_remove(const std::vector<BackupInfo>& sets, std::int64_t now, const Rotation& r,
                                        const std::set<std::string>& always) {
  std::vector<bool> keep(sets.size(), false);
  std::set<std::int64_t> days, months;
  for (size_t i = 0; i < sets.size(); ++i) {
    const auto& s = sets[i];
    std::int64_t age = now - s.created_s;
    if (i < r.keep_last || always.count(s.id)) keep[i] = true;
    std::int64_t day = s.created_s / 86400;
    if (age < std::int64_t(r.days) * 86400 && days.insert(day).second) keep[i] = true;
    std::int64_t month = logging::utc_month(s.created_s);
    if (logging::utc_month(now) - month < r.months && months.insert(month).second) keep[i] = true;
  }
  std::uint64_t total = 0;
  for (size_t i = 0; i < sets.size(); ++i)
    if (keep[i]) total += sets[i].size;
  for (size_t i = sets.size(); i-- > 1 && total > r.size_budget;) {
    if (!keep[i] || always.count(sets[i].id)) continue;
    keep[i] = false;
    total -= sets[i].size;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < sets.size(); ++i)
    if (!keep[i]) out.push_back(sets[i].id);
  return out;
}

Status copy_set_to(const std::string& set_dir, const std::string& folder, std::int64_t now, const Rotation& rotation,
                   const std::set<std::string>& keep) {
  if (!platform::is_directory(folder)) return Status::Error("the folder cannot be reached (is the drive plugged in?).");
  const std::string id = set_dir.substr(set_dir.find_last_of("/\\") + 1);
  const std::string target = platform::join_path(folder, id);
  if (!platform::is_directory(target)) {
    const std::string partial = platform::join_path(folder, kPartialHead + id.substr(sizeof kSetHead - 1));
    (void)platform::remove_tree(partial);
    auto fail = [&](const std::string& why) {
      (void)platform::remove_tree(partial);
      return Status::Error(why);
    };
    if (Status s = copy_tree(set_dir, partial); !s.ok()) return fail(s.message());
    // The same check as the set's own: every file whole, the database sound
    // and holding what the set's description says.
    std::map<std::string, std::uint64_t> a, b;
    sizes(set_dir, "", a);
    sizes(partial, "", b);
    if (a != b) return fail("the copy's files differ from the backup's.");
    auto text = platform::read_whole_file(platform::join_path(set_dir, kManifest), nullptr, 1 << 20);
    Json m = text ? Json::parse(*text, nullptr, false) : Json();
    auto checked = check_copy(platform::join_path(partial, "db.sqlite"));
    if (!checked.ok()) return fail(checked.message());
    const Json c = m.is_object() ? m.value("counts", Json::object()) : Json::object();
    if (checked.value() != CopyCounts{c.value("categories", std::int64_t(-1)), c.value("products", std::int64_t(-1)),
                                      c.value("invoices", std::int64_t(-1))})
      return fail("the copy of the database differs from the backup's.");
    if (Status s = platform::move_path(partial, target); !s.ok()) return fail(s.message());
  }
  std::set<std::string> always = keep;
  always.insert(id);
  for (const auto& old : sets_to_remove(list_backups(folder), now, rotation, always))
    (void)platform::remove_tree(platform::join_path(folder, old));
  return Status::Ok();
}

BackupService::BackupService(AppPaths paths, std::shared_ptr<db::Database> db, SealedStore& store, std::string key,
                             logging::Log log)
    : paths_(std::move(paths)), db_(std::move(db)), store_(store), key_(std::move(key)), log_(std::move(log)) {}

BackupService::~BackupService() {
  if (worker_.joinable()) worker_.join();
}

std::string BackupService::backups_dir() const { return platform::join_path(paths_.base, "backups"); }

Status BackupService::RestoreJsonFromBackup(const std::string& name) {
  return restore_document(backups_dir(), store_, name);
}

void BackupService::remove_partial_sets() const {
  auto entries = platform::list_directory(backups_dir(), nullptr);
  if (!entries) return;
  for (const auto& e : *entries)
    if (starts_with(e.name, kPartialHead)) (void)platform::remove_tree(platform::join_path(backups_dir(), e.name));
}

std::string BackupService::fingerprint(bool writes_held) const {
  // From the contents, never from sizes and times in whole seconds: a bill
  // saved in the second a set was made, the file no longer for it, is a
  // change all the same. A database that cannot tell gives no fingerprint,
  // which never equals a set's.
  auto mark = db_->change_mark(writes_held);
  if (!mark.ok()) return "";
  std::string out = "db:" + mark.value() + "\n";
  // The sealed settings by their bytes (a few kilobytes; sealing anew
  // changes every byte).
  if (auto entries = platform::list_directory(paths_.cache, nullptr)) {
    std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
    for (const auto& e : *entries) {
      bool sealed = e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".kvn") == 0;
      if (e.is_directory || !sealed) continue;
      auto bytes = platform::read_whole_file(platform::join_path(paths_.cache, e.name), nullptr, 64 << 20);
      out += "cache/" + e.name + ":" + (bytes ? CalculateHash(*bytes) : std::string("unreadable")) + "\n";
    }
  }
  // Pictures are written once under a name of their own, so a new one is a
  // new name.
  std::map<std::string, std::uint64_t> files;
  sizes(paths_.uploads, "uploads/", files);
  for (auto& [name, size] : files) out += name + ":" + std::to_string(size) + "\n";
  return CalculateHash(out);
}

bool BackupService::changed_since_newest() const {
  auto sets = list_backups(backups_dir());
  if (sets.empty()) return true;
  auto text = platform::read_whole_file(platform::join_path(sets.front().path, kManifest), nullptr, 1 << 20);
  if (!text) return true;
  Json m = Json::parse(*text, nullptr, false);
  const std::string print = fingerprint();
  return print.empty() || !m.is_object() || m.value("fingerprint", std::string()) != print;
}

void BackupService::set_percent(double fraction) {
  permille_ = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
}

Result<BackupInfo> BackupService::create_now(const std::string& reason, bool writes_held) {
  std::lock_guard<std::mutex> run(run_mu_);
  const std::string dir = backups_dir();
  if (std::string e = platform::ensure_directory(dir); !e.empty() && !platform::is_directory(dir))
    return Status::Error("The backup folder could not be made: " + e);
  std::int64_t created = now_s();
  // Sets made within one second are numbered on ("-2", "-3", ...) after the
  // highest number of that second still here or in the second folder: a
  // name whose set was rotated away would sort as older than its neighbours
  // (and be rotated away at once), and one the second folder still holds
  // would pass there for this set and keep it from being copied.
  const std::string base = kSetHead + stamp(created);
  const std::string second = second_folder();
  std::uint64_t highest = 0;
  // The order sets are made in, whatever the clock says: one more than the
  // highest number of any set here or in the second folder.
  std::uint64_t sequence = 1;
  for (const std::string& folder : {dir, second}) {
    if (folder.empty()) continue;
    auto entries = platform::list_directory(folder, nullptr);
    if (!entries) continue;
    for (const auto& e : *entries)
      if (e.name == base || (starts_with(e.name, base.c_str()) && e.name[base.size()] == '-'))
        highest = std::max(highest, set_sequence(e.name));
    sequence = std::max(sequence, highest_sequence(folder) + 1);
  }
  const std::string id = highest == 0 ? base : base + "-" + std::to_string(highest + 1);
  const std::string partial = platform::join_path(dir, kPartialHead + id.substr(sizeof kSetHead - 1));
  (void)platform::remove_tree(partial);
  if (std::string e = platform::ensure_directory(partial); !e.empty()) return Status::Error(e);
  auto fail = [&](const std::string& why) -> Result<BackupInfo> {
    (void)platform::remove_tree(partial);
    std::string text = "The backup could not be made or did not pass its check, so it does not count: " + why;
    log_.std_log(text);
    return Status::Error(text);
  };
  std::string print = fingerprint(writes_held);

  // The database: 90% of the work.
  const std::string db_copy = platform::join_path(partial, "db.sqlite");
  auto copied = copy_database(
      *db_, db_copy, 256, [this](double f) { set_percent(f * 0.9); }, writes_held);
  if (!copied.ok()) return fail(copied.message());
  auto checked = check_copy(db_copy);
  if (!checked.ok()) return fail(checked.message());
  if (!(checked.value() == copied.value())) return fail("the copy's counts differ from the database's");
  std::int64_t bills = 0;
  std::string last_bill;
  {
    auto copy = open_copy(db_copy);
    if (!copy.ok()) return fail(copy.message());
    auto session = copy.value()->session();
    if (!session.ok()) return fail(session.message());
    auto live = records::count_live_invoices(session.value());
    if (!live.ok()) return fail(live.message());
    bills = live.value();
    auto last = records::last_live_invoice_number(session.value());
    if (!last.ok()) return fail(last.message());
    last_bill = last.value();
  }

  // The settings: every sealed document that opens with the key; one that
  // does not is the damaged one the owner was told about, not copied.
  const std::string cache_copy = platform::join_path(partial, "cache");
  if (std::string e = platform::ensure_directory(cache_copy); !e.empty()) return fail(e);
  Json settings = Json::array();
  if (auto entries = platform::list_directory(paths_.cache, nullptr)) {
    for (const auto& e : *entries) {
      if (e.is_directory || e.name.size() < 5 || e.name.compare(e.name.size() - 4, 4, ".kvn") != 0) continue;
      auto bytes = platform::read_whole_file(platform::join_path(paths_.cache, e.name), nullptr, 64 << 20);
      if (!bytes || !sealing::decrypt(key_, *bytes).ok()) continue;
      std::string to = platform::join_path(cache_copy, e.name);
      if (Status s = platform::write_whole_file(to, *bytes); !s.ok()) return fail(s.message());
      auto back = platform::read_whole_file(to, nullptr, 64 << 20);
      if (!back || *back != *bytes || !sealing::decrypt(key_, *back).ok())
        return fail("the copy of a settings file does not open");
      settings.push_back(e.name);
    }
  }
  set_percent(0.93);

  // The uploads.
  const std::string uploads_copy = platform::join_path(partial, "uploads");
  if (Status s = copy_tree(paths_.uploads, uploads_copy); !s.ok()) return fail(s.message());
  std::map<std::string, std::uint64_t> a, b;
  sizes(paths_.uploads, "", a);
  sizes(uploads_copy, "", b);
  for (auto& [name, size] : a)
    if (!b.count(name) || b[name] != size) return fail("the copy of the picture " + name + " differs");
  set_percent(0.97);

  Json manifest = {{"verified", true},
                   {"created_s", created},
                   {"sequence", sequence},
                   {"reason", reason},
                   {"bills", bills},
                   {"last_bill", last_bill},
                   {"counts",
                    {{"categories", copied.value().categories},
                     {"products", copied.value().products},
                     {"invoices", copied.value().invoices}}},
                   {"settings", settings},
                   {"fingerprint", print}};
  if (Status s = platform::replace_file_atomically(platform::join_path(partial, kManifest), manifest.dump(1)); !s.ok())
    return fail(s.message());
  const std::string final_dir = platform::join_path(dir, id);
  if (Status s = platform::move_path(partial, final_dir); !s.ok()) return fail(s.message());
  last_set_s_ = created;
  made_this_run_.push_back(id);
  if (made_this_run_.size() > Rotation{}.keep_last) made_this_run_.pop_front();
  {
    std::lock_guard<std::mutex> lock(clock_mu_);
    if (newest_backup_s_) newest_backup_s_ = std::max(*newest_backup_s_, created);
  }
  set_percent(1.0);

  // Rotation: sets the owner would no longer look for. Never this one, nor
  // the others of the last ten this run made, whatever their times say.
  auto sets = list_backups(dir);
  for (const auto& old : sets_to_remove(sets, created, Rotation{}, kept_sets()))
    (void)platform::remove_tree(platform::join_path(dir, old));
  // Catching up on sets the second folder missed takes a while; not while
  // a restore holds billing back.
  copy_to_second(final_dir, created, !writes_held);

  BackupInfo info;
  info.id = id;
  info.path = final_dir;
  info.created_s = created;
  info.bills = bills;
  info.last_bill = last_bill;
  info.reason = reason;
  info.size = platform::tree_size(final_dir);
  return info;
}

std::string BackupService::second_folder() {
  auto doc = store_.ReadJson(kFolderDocument);
  if (!doc.ok()) return "";
  Json d = Json::parse(doc.value().text, nullptr, false);
  if (!d.is_object() || !d.contains("second") || !d["second"].is_string()) return "";
  return d["second"].get<std::string>();
}

std::string BackupService::second_folder_problem() {
  std::lock_guard<std::mutex> lock(second_mu_);
  return second_problem_;
}

Status BackupService::copy_missing_to(const std::string& folder, std::int64_t now) {
  const auto here = list_backups(backups_dir());
  auto all = list_backups(folder);
  std::set<std::string> there;
  for (const auto& s : all) there.insert(s.id);
  for (const auto& s : here)
    if (!there.count(s.id)) all.push_back(s);
  std::sort(all.begin(), all.end(), newest_first);
  const auto always = kept_sets();
  const auto dropped = sets_to_remove(all, now, Rotation{}, always);
  const std::set<std::string> not_kept(dropped.begin(), dropped.end());
  // Newest first: if the drive goes again half-way, the newest ones are there.
  Status first = Status::Ok();
  for (const auto& s : here) {
    if (there.count(s.id) || not_kept.count(s.id)) continue;
    if (!platform::is_directory(folder)) return copy_set_to(s.path, folder, now, Rotation{}, always);
    // One set that does not pass its check is told; the others still go.
    if (Status st = copy_set_to(s.path, folder, now, Rotation{}, always); !st.ok() && first.ok()) first = st;
  }
  return first;
}

void BackupService::copy_to_second(const std::string& set_dir, std::int64_t now, bool catch_up) {
  const std::string folder = second_folder();
  std::string problem;
  if (!folder.empty() && inside_data_folder(folder)) {
    // Chosen before such a folder was refused: each set would copy every
    // earlier one along with the data folder.
    problem = "Backups are not copied to the second folder " + folder + ": " + kInsideDataText;
  } else if (!folder.empty()) {
    Status s = copy_set_to(set_dir, folder, now, Rotation{}, kept_sets());
    // Sets made while the folder was away (a drive unplugged) go there too,
    // the ones its rotation would keep.
    if (s.ok() && catch_up) s = copy_missing_to(folder, now);
    if (!s.ok())
      problem = "Backups could not be copied to the second folder " + folder + ": " + s.message() +
                " They are still made on this computer, and copying starts again by itself once the folder is back.";
  }
  std::lock_guard<std::mutex> lock(second_mu_);
  // Told once: an unplugged drive would otherwise fill the log every 30 minutes.
  if (!problem.empty() && second_problem_.empty()) log_.std_log(problem);
  second_problem_ = problem;
}

Status BackupService::restore_now(const std::string& id) {
  auto sets = list_backups(backups_dir());
  auto it = std::find_if(sets.begin(), sets.end(), [&](const BackupInfo& s) { return s.id == id; });
  if (it == sets.end()) {
    // Not on this computer any more: the second folder may still have it.
    std::string folder = second_folder();
    if (!folder.empty()) sets = list_backups(folder);
    it = std::find_if(sets.begin(), sets.end(), [&](const BackupInfo& s) { return s.id == id; });
  }
  if (it == sets.end()) return Status::Error("That backup is no longer there.");
  const BackupInfo chosen = *it;
  const std::string db_copy = platform::join_path(chosen.path, "db.sqlite");
  if (auto c = check_copy(db_copy); !c.ok()) return Status::Error("That backup is damaged: " + c.message());

  // No bill is written by this program from here until the copy is in: one
  // saved after the backup of the current state would be in neither.
  // Billing waits meanwhile; other programs' connections wait in their lock
  // wait, then see the restored bills.
  auto writes = db_->hold_writes();
  // The current state first, so that the restore itself can be undone.
  if (!db_->damaged()) {
    {
      std::lock_guard<std::mutex> run(run_mu_);
      restoring_ = chosen.path;
    }
    auto before = create_now("before restore", true);
    {
      std::lock_guard<std::mutex> run(run_mu_);
      restoring_.clear();
    }
    if (!before.ok())
      return Status::Error("Nothing was restored: a backup of the current state could not be made first. " +
                           before.message());
  }
  std::lock_guard<std::mutex> run(run_mu_);
  set_percent(0.1);
  {
    Handle src, dst;
    if (Status s = open(src, db_copy, SQLITE_OPEN_READONLY); !s.ok()) return s;
    if (Status s = open(dst, paths_.database, SQLITE_OPEN_READWRITE); !s.ok()) return s;
    sqlite3_backup* b = sqlite3_backup_init(dst.h, "main", src.h, "main");
    if (!b) return Status::Error("restoring the database: " + std::string(sqlite3_errmsg(dst.h)));
    int rc;
    for (int tries = 0; (rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED; ++tries) {
      if (tries > 2500) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return Status::Error("restoring the database: " + std::string(sqlite3_errstr(rc)));
    db_->mark_repaired();
  }
  set_percent(0.8);
  for (const char* name : kDocuments) {
    auto bytes = platform::read_whole_file(
        platform::join_path(platform::join_path(chosen.path, "cache"), CalculateHash(name) + ".kvn"), nullptr,
        64 << 20);
    if (!bytes) continue;  // the set has none: the current one stays
    if (Status s = store_.RestoreSealed(name, *bytes); !s.ok()) return s;
  }
  set_percent(0.9);
  if (Status s = copy_tree(platform::join_path(chosen.path, "uploads"), paths_.uploads); !s.ok()) return s;
  set_percent(1.0);
  return Status::Ok();
}

Status BackupService::start_job(const std::string& action, std::function<Status()> job) {
  std::lock_guard<std::mutex> lock(job_mu_);
  if (busy_) return Status::Error("A backup or a restore is already running; wait for it to finish.");
  if (worker_.joinable()) worker_.join();
  busy_ = true;
  action_ = action;
  error_.clear();
  done_.clear();
  permille_ = 0;
  worker_ = std::thread([this, job = std::move(job)] {
    Status s = job();
    std::lock_guard<std::mutex> done(job_mu_);
    busy_ = false;
    if (!s.ok()) error_ = s.message();
    else done_ = action_ == "restore" ? "The backup was restored." : "The backup was made and checked.";
  });
  return Status::Ok();
}

void BackupService::at_start() {
  remove_partial_sets();
  if (!changed_since_newest()) return;
  (void)start_job("backup", [this] { return create_now("start").status(); });
}

void BackupService::bill_saved() {
  // A last set "made later than now" tells nothing of how long ago it was
  // (the clock was put back): one is due.
  auto due = [this] {
    std::int64_t since = now_s() - last_set_s_;
    return since < 0 || since >= kSavingInterval_s;
  };
  if (!due()) return;
  if (last_set_s_ == 0) {
    // The newest set on disk counts too (made by an earlier run).
    auto sets = list_backups(backups_dir());
    if (!sets.empty()) last_set_s_ = sets.front().created_s;
    if (!due()) return;
  }
  (void)start_job("backup", [this] { return create_now("saving").status(); });
}

void BackupService::at_close() {
  // By now no call runs that could start another job.
  if (worker_.joinable()) worker_.join();
  if (!changed_since_newest()) return;
  (void)create_now("close");
}

RawJson BackupService::ListBackups() {
  std::vector<std::pair<BackupInfo, const char*>> all;
  for (auto& s : list_backups(backups_dir())) all.emplace_back(std::move(s), "here");
  if (std::string folder = second_folder(); !folder.empty())
    for (auto& s : list_backups(folder)) all.emplace_back(std::move(s), "second");
  // In the order they were made, as the rotation sees them.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return newest_first(a.first, b.first); });
  Json out = Json::array();
  for (const auto& [s, place] : all) {
    out.push_back({{"id", s.id},
                   {"created", s.created_s},
                   {"bills", s.bills},
                   {"lastBill", s.last_bill},
                   {"size", s.size},
                   {"where", s.path},
                   {"place", place},
                   {"reason", s.reason}});
  }
  return RawJson{out.dump()};
}

RawJson BackupService::GetBackupFolder() {
  return RawJson{Json{{"path", second_folder()}, {"problem", second_folder_problem()}}.dump()};
}

Status BackupService::SetBackupFolder(const std::string& path) {
  if (!path.empty() && !platform::is_directory(path))
    return Status::Error("There is no folder at " + path + ". Plug in the drive, or type the path of a folder.");
  if (!path.empty() && platform::join_path(path, "") == platform::join_path(backups_dir(), ""))
    return Status::Error("That is the folder backups are already kept in; choose one on another drive.");
  if (!path.empty() && inside_data_folder(path)) return Status::Error(std::string("Not saved: ") + kInsideDataText);
  if (Status s = store_.WriteJson(kFolderDocument, RawJson{Json{{"second", path}}.dump()}); !s.ok()) return s;
  std::lock_guard<std::mutex> lock(second_mu_);
  second_problem_.clear();  // a new choice: the old folder's trouble no longer applies
  return Status::Ok();
}

Status BackupService::CreateBackup() {
  return start_job("backup", [this] { return create_now("owner").status(); });
}

Status BackupService::RestoreBackup(const std::string& id) {
  return start_job("restore", [this, id] { return restore_now(id); });
}

bool BackupService::inside_data_folder(const std::string& path) const {
  return platform::same_or_inside(paths_.base, path);
}

std::set<std::string> BackupService::kept_sets() const {
  std::set<std::string> keep(made_this_run_.begin(), made_this_run_.end());
  if (!restoring_.empty()) keep.insert(restoring_.substr(restoring_.find_last_of("/\\") + 1));
  return keep;
}

void BackupService::set_clock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

std::int64_t BackupService::now_s() const { return clock_ ? clock_() : system_now_s(); }

RawJson BackupService::ClockCheck() {
  const std::int64_t now = now_s();
  std::optional<std::int64_t> bill;
  if (auto s = db_->session(); s.ok()) {
    auto newest = records::newest_live_invoice_created(s.value());
    if (newest.ok() && newest.value())
      if (auto t = timetext::parse_stored(*newest.value())) bill = *t / 1'000'000'000;
  }
  std::optional<std::int64_t> backup;
  {
    std::lock_guard<std::mutex> lock(clock_mu_);
    if (!newest_backup_s_) {
      // Once a run: later sets are added as they are made.
      std::int64_t newest = 0;
      each_manifest(backups_dir(), [&](const std::string&, const Json& m) {
        newest = std::max(newest, m.value("created_s", std::int64_t(0)));
      });
      newest_backup_s_ = newest;
    }
    if (*newest_backup_s_ > 0) backup = *newest_backup_s_;
  }
  auto value = [](const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); };
  const std::int64_t newest = std::max(bill.value_or(0), backup.value_or(0));
  Json out = {{"now", now},
              {"newestBill", value(bill)},
              {"newestBackup", value(backup)},
              {"behind", newest - now > kClockSlack_s}};
  return RawJson{out.dump()};
}

RawJson BackupService::BackupProgress() {
  std::lock_guard<std::mutex> lock(job_mu_);
  Json out = {{"busy", busy_},
              {"action", action_},
              {"percent", busy_ ? permille_.load() / 10 : 100},
              {"error", error_},
              {"done", done_}};
  return RawJson{out.dump()};
}

}  // namespace pelmora::backup
