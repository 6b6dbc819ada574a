// The start-up look at the bills database, before anything opens it for
// writing: a damaged file must be neither used as if empty nor written to.
#pragma once

#include <string>

#include "platform/dialogs.h"
#include "platform/paths.h"

namespace pelmora::backup {

struct DatabaseHealth {
  bool damaged = false;
  std::string why;  // SQLite's own words, for the message and the log
};

// Checks the file at `path` with SQLite's quick check. A missing file is
// healthy (a first start). An empty file is damaged only when `had_bills` says
// there was something to lose; otherwise it is what a first start that was
// cut short leaves behind.
DatabaseHealth check_database(const std::string& path, bool had_bills);

// With the database damaged at start-up: offers the newest backup whose copy
// passes its check and, on Yes, puts that copy in place, the damaged file
// kept beside it (db.sqlite.damaged-<time>). True when the program may go on.
bool offer_restore(const AppPaths& paths, Dialogs& dialogs, const std::string& why);

// The message an owner sees when the database is damaged.
std::string damaged_database_text(const std::string& path, const std::string& why);

}  // namespace pelmora::backup
