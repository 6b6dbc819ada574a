/*
 * Checks the bills database at start-up, before anything writes to it, and helps the owner recover
 * it. check_database runs SQLite's quick check on the file and reports damage only when the file's
 * contents are at fault. offer_restore picks the newest backup set whose database copy passes
 * check_copy and asks the owner. On Yes, it moves the damaged file and any journal aside, copies
 * the set's database into place and checks it again. damaged_database_text builds the message for
 * a damaged file that stays where it is.
 */
#include "backup/database_check.h"

#include <sqlite3.h>

#include <ctime>

#include "backup/backup_service.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"

namespace pelmora::backup {

DatabaseHealth check_database(const std::string& path, bool had_bills) {
  platform::FileError error;
  // With a limit of 0 bytes the read has a value only for an empty file; a file with contents, or
  // one that cannot be read, goes on to the SQLite open below.
  auto head = platform::read_whole_file(path, &error, 0);
  if (!head && error.not_found) return {};
  if (head && had_bills) return {true, "the file is empty"};  // read with a limit of 0 bytes: it is empty
  if (head) return {};

  // Read-write without create: a journal left by a crash is rolled back as
  // on every open, which is recovery, not use; the check itself only reads.
  sqlite3* h = nullptr;
  DatabaseHealth health;
  int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(h, "PRAGMA quick_check", -1, &st, nullptr);
    std::string report;
    // A failed prepare leaves rc as an error, so the loop is skipped and the check below reports
    // it. Each line other than "ok" is a problem, joined with "; ", and text stops being added
    // once the report reaches 400 characters.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      rc = sqlite3_step(st);
      if (rc != SQLITE_ROW) break;
      auto* line = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      std::string text = line ? line : "";
      if (text == "ok") continue;
      if (!report.empty()) report += "; ";
      if (report.size() < 400) report += text;
    }
    // SQLITE_DONE after the last row means the check ran to its end; any other code means it could
    // not run.
    if (rc != SQLITE_DONE && rc != SQLITE_OK) health = {true, sqlite3_errmsg(h)};
    else if (!report.empty()) health = {true, report};
    sqlite3_finalize(st);
  } else {
    // A failed open can still return a handle that carries the message; without one, only the
    // code's text is left.
    health = {true, h ? sqlite3_errmsg(h) : sqlite3_errstr(rc)};
  }
  sqlite3_close_v2(h);
  // A file that could not be opened for a reason other than its contents
  // (no permission, locked) is not called damaged.
  if (health.damaged && (rc & 0xff) != SQLITE_CORRUPT && (rc & 0xff) != SQLITE_NOTADB && rc != SQLITE_DONE &&
      rc != SQLITE_OK && rc != SQLITE_ROW)
    health.damaged = false;
  return health;
}

namespace {

std::string local_time_text(std::int64_t s) {
  std::tm local = platform::local_time(static_cast<std::time_t>(s));
  char text[40];
  std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
  return text;
}

}  // namespace

bool offer_restore(const AppPaths& paths, Dialogs& dialogs, const std::string& why) {
  // list_backups orders the sets newest first, so the first whose database passes check_copy is
  // the newest usable one. chosen points into sets, which lives until the function returns.
  const BackupInfo* chosen = nullptr;
  auto sets = list_backups(platform::join_path(paths.base, "backups"));
  for (const auto& s : sets) {
    if (check_copy(platform::join_path(s.path, "db.sqlite")).ok()) {
      chosen = &s;
      break;
    }
  }
  if (!chosen) return false;
  const std::string kept = paths.database + ".damaged-" + logging::file_stamp(std::time(nullptr));
  std::string text =
      "Pelmora App found its bills database damaged, so it will not use it.\n\n"
      "The newest checked backup is from " +
      local_time_text(chosen->created_s) + ", with " + std::to_string(chosen->bills) + " bills" +
      (chosen->last_bill.empty() ? std::string() : " (last bill " + chosen->last_bill + ")") +
      ". Bills saved after it are not in it.\n\nRestore this backup now? The damaged file is kept as " + kept +
      ".\n\n(Details: " + why + ")";
  if (!dialogs.ask("Pelmora App", text)) return false;

  // If moving the damaged file fails, nothing else is touched and the file stays in place.
  Status s = platform::move_path(paths.database, kept);
  if (s.ok()) {
    // A journal belongs to the damaged file; it must not be applied to the copy.
    platform::FileError e;
    // Any answer but not found, an empty journal or one too large for the 0-byte read, is taken as
    // a journal being there.
    if (platform::read_whole_file(paths.database + "-journal", &e, 0).has_value() || !e.not_found)
      s = platform::move_path(paths.database + "-journal", kept + "-journal");
  }
  if (s.ok()) s = platform::copy_file(platform::join_path(chosen->path, "db.sqlite"), paths.database);
  // The copy is checked again in its place, so a copy that went wrong is reported instead of used.
  if (s.ok()) s = check_copy(paths.database).status();
  if (!s.ok()) {
    dialogs.message("Pelmora App", "The backup could not be restored: " + s.message() +
                                       "\n\nThe damaged file is kept as " + kept + ".");
    return false;
  }
  return true;
}

std::string damaged_database_text(const std::string& path, const std::string& why) {
  return "Pelmora App found its bills database damaged, so it will not use it: nothing has been written to it.\n\n"
         "The file is kept unchanged at " +
         path +
         ". Do not delete it: restore a backup, or have it repaired, then start Pelmora App again.\n\n"
         "(Details: " +
         why + ")";
}

}  // namespace pelmora::backup
