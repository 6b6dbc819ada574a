/*
 * Works out the per-user folders under the home directory and creates them at start-up.
 * prepare_paths makes base before cache and uploads, because ensure_directory creates only one
 * level; each failure comes back as a finished line for standard error.
 */
#include "platform/paths.h"

#include "platform/files.h"
#include "platform/log.h"

namespace pelmora {

std::optional<std::string> home_directory() { return platform::home_directory(); }

static std::string join(const std::string& a, const std::string& b) { return platform::join_path(a, b); }

AppPaths paths_under(const std::string& home) {
  AppPaths p;
  p.base = join(home, ".korvane");
  p.cache = join(p.base, "cache");
  p.uploads = join(p.base, "uploads");
  p.database = join(p.base, "db.sqlite");
  return p;
}

std::string ensure_directory(const std::string& dir) { return platform::ensure_directory(dir); }

Result<AppPaths> prepare_paths() {
  auto home = home_directory();
  // The trailing newline makes the message ready to write as it is.
  if (!home) return Status::Error("Unable to get user home directory path.\n");
  AppPaths p = paths_under(*home);
  // Order matters: base must exist before its two subfolders can be made. The database is a file,
  // so it is not created here.
  for (const std::string* dir : {&p.base, &p.cache, &p.uploads}) {
    std::string err = ensure_directory(*dir);
    if (!err.empty()) return Status::Error(logging::log_stamp() + " Failed to create base directory: " + err + "\n");
  }
  return p;
}

}  // namespace pelmora
