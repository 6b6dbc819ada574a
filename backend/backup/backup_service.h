// Backup sets of everything the owner would miss: the bills database (copied
// with SQLite's online backup, a few pages at a time, so billing goes on),
// the sealed settings files and the uploaded pictures. Kept in
// ~/.korvane/backups/, one folder per set:
//
//   backup-20261215T101500Z/   a set that was checked after writing
//     db.sqlite  cache/*.kvn  uploads/*  backup.json (what it holds)
//   .partial-20261215T101500Z/ a set being written; never counted, and
//                              removed at the next start if a crash left it
//
// A set is written under its partial name, checked (integrity of the copy,
// the three tables' counts equal to the source's at the moment of copying,
// every settings file opens with the seal key) and only then renamed.
//
// Sets are told apart in the order they were made by a sequence number in
// backup.json, not by their time: a clock put back a day would otherwise make
// every new set "older" than the ones before it, and rotate it away at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/bridge_types.h"
#include "base/status.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace pelmora {

class SealedStore;
namespace db {
class Database;
}

namespace backup {

struct BackupInfo {
  std::string id;       // the folder's name
  std::string path;     // where it is
  std::string created;  // local date and time, "15/12/2026 15:45"
  std::int64_t created_s = 0;
  // The order of making: one more than the highest of the sets there when it
  // was made; 0 for sets made before sets were numbered (older than any
  // numbered one, ordered among themselves by created_s).
  std::uint64_t sequence = 0;
  std::int64_t bills = 0;  // bills not deleted
  std::string last_bill;   // the newest bill's number, "" when there is none
  std::uint64_t size = 0;  // bytes
  std::string reason;      // "start", "saving", "close", "owner", "before restore"
};

// The checked sets in `backups_dir`, the last made first.
std::vector<BackupInfo> list_backups(const std::string& backups_dir);

// Which sets a rotation keeps: the newest `keep_last`, then the newest of each
// of the last `days` days and of the last `months` months (by creation time
// in UTC days and months), then drops the oldest kept ones while the total is
// over `size_budget` (never the newest). `sets` is newest first (as
// list_backups orders them). The sets named in `always` are never removed.
struct Rotation {
  size_t keep_last = 10;
  int days = 30;
  int months = 12;
  std::uint64_t size_budget = std::uint64_t(20) << 30;
};
std::vector<std::string> sets_to_remove(const std::vector<BackupInfo>& sets, std::int64_t now_s,
                                        const Rotation& rotation, const std::set<std::string>& always = {});

// Copies the checked set at `set_dir` into `folder` (written under its
// partial name, its files' sizes and its database checked, then renamed) and
// rotates the sets there by `rotation`, never removing that set nor those
// named in `keep`. A failure's text is for the owner.
Status copy_set_to(const std::string& set_dir, const std::string& folder, std::int64_t now_s, const Rotation& rotation,
                   const std::set<std::string>& keep = {});

// Copies `source` to the file `target` with the online backup API,
// `pages_per_step` pages at a time through the connection this program's
// writers use, so that a bill waits for one step at most and the bills saved
// meanwhile go into the copy. Reports the counts of the three tables as they
// were in the copied state. `progress` gets 0..1. `writes_held`: the calling
// thread already holds the source's writers back (`hold_writes`).
struct CopyCounts {
  std::int64_t categories = 0, products = 0, invoices = 0;
  bool operator==(const CopyCounts&) const = default;
};
Result<CopyCounts> copy_database(db::Database& source, const std::string& target, int pages_per_step,
                                 const std::function<void(double)>& progress, bool writes_held = false);

// The integrity check and the counts of a database file.
Result<CopyCounts> check_copy(const std::string& path);

class BackupService {
 public:
  BackupService(AppPaths paths, std::shared_ptr<db::Database> db, SealedStore& store, std::string seal_key,
                logging::Log log = logging::Log::standard());
  ~BackupService();

  std::string backups_dir() const;

  // The clock sets are timed by (seconds since 1970); the system's unless
  // set (a test putting the clock back).
  void set_clock(std::function<std::int64_t()> clock);

  // UtilsCollection.RestoreJsonFromBackup: the settings document `name` from
  // the newest set that holds a readable copy (restore_document).
  Status RestoreJsonFromBackup(const std::string& name);

  // Writes, checks and keeps one set now, on the calling thread.
  // `writes_held`: the caller already holds the database's writers back.
  Result<BackupInfo> create_now(const std::string& reason, bool writes_held = false);

  // A set at start-up when anything changed since the newest one.
  void at_start();
  // Called after each saved bill; a set is made on the worker when the last
  // one is 30 minutes old.
  void bill_saved();
  // A set at close when anything changed since the newest one.
  void at_close();

  // Removes sets a crash left half-written.
  void remove_partial_sets() const;

  // The second folder (a USB drive, a folder a sync client keeps) each
  // checked set is copied to as well; "" when none is chosen.
  std::string second_folder();
  // Why the last copy to the second folder failed; "" when it worked (or
  // there is none). Told once: it stays until a copy works again.
  std::string second_folder_problem();

  // ---- bound methods --------------------------------------------------------
  // Sets in the data folder ("place":"here") and in the second folder
  // ("place":"second"), newest first.
  RawJson ListBackups();
  // {"path":"...", "problem":"..."}
  RawJson GetBackupFolder();
  // The owner's choice of the second folder; "" clears it. A path that is not
  // a folder now is refused (nothing is stored).
  Status SetBackupFolder(const std::string& path);
  // Starts a set on the worker; progress through BackupProgress.
  Status CreateBackup();
  // Starts a restore of set `id` on the worker, after a set of the current
  // state has been made.
  Status RestoreBackup(const std::string& id);
  // {"busy":bool,"action":"backup"|"restore"|"","percent":0..100,
  //  "error":"", "done":"..."} -- the last finished job's outcome stays.
  RawJson BackupProgress();
  // Whether the computer's clock is behind what is stored: {"now":s,
  // "newestBill":s|null, "newestBackup":s|null, "behind":bool}, behind when
  // the newest bill or backup is more than a few minutes later than now
  // (bills saved with that date would sort before older ones).
  RawJson ClockCheck();

  // The restore itself, on the calling thread.
  Status restore_now(const std::string& id);

 private:
  // Copies the set just made to the second folder, if one is chosen, and
  // notes the outcome for the page. `catch_up`: also the sets made here that
  // the folder lacks and its rotation would keep (made while it was away).
  // With run_mu_ held (create_now).
  void copy_to_second(const std::string& set_dir, std::int64_t now_s, bool catch_up = true);
  bool changed_since_newest() const;
  // The data folder or a folder inside it (its uploads, the backups).
  bool inside_data_folder(const std::string& path) const;
  // The sets no rotation removes: the last ten this run made, whatever the
  // clock or sets from elsewhere in the second folder say, and the one a
  // restore reads from. Beyond ten in one run the rotation's own rule
  // applies, so a program left running for weeks stays within its budget.
  // With run_mu_ held.
  std::set<std::string> kept_sets() const;
  std::int64_t now_s() const;
  // Copies the checked sets here that `folder` lacks and its rotation would
  // keep, newest first, each checked there; the first failure is answered.
  Status copy_missing_to(const std::string& folder, std::int64_t now_s);
  // What the data are now: the database's change mark, the sealed settings'
  // bytes, the pictures' names and sizes, hashed. "" when the database cannot
  // tell. `writes_held`: the caller holds the database's writers back.
  std::string fingerprint(bool writes_held = false) const;
  Status start_job(const std::string& action, std::function<Status()> job);
  void set_percent(double fraction);

  AppPaths paths_;
  std::shared_ptr<db::Database> db_;
  SealedStore& store_;
  std::string key_;
  logging::Log log_;
  std::mutex run_mu_;  // one set or restore at a time

  std::mutex job_mu_;
  std::thread worker_;
  bool busy_ = false;
  std::string action_;
  std::string error_;
  std::string done_;
  std::atomic<int> permille_{0};
  std::atomic<std::int64_t> last_set_s_{0};

  // The set a restore reads from: the backup made before it must not rotate
  // it away. Guarded by run_mu_.
  std::string restoring_;
  // The last sets this run made (their names), oldest first. Guarded by run_mu_.
  std::deque<std::string> made_this_run_;
  std::function<std::int64_t()> clock_;
  // The newest set's time here, read once a run then kept up as sets are made.
  std::mutex clock_mu_;
  std::optional<std::int64_t> newest_backup_s_;

  std::mutex second_mu_;
  std::string second_problem_;
};

}  // namespace backup
}  // namespace pelmora
