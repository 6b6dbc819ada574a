// The per-user locations, fixed once at start-up and only read afterwards.
#pragma once

#include <optional>
#include <string>

#include "base/status.h"

namespace pelmora {

struct AppPaths {
  std::string base;      // ~/.korvane (%USERPROFILE%\.korvane on Windows)
  std::string cache;     // ~/.korvane/cache   (sealed settings files)
  std::string uploads;   // ~/.korvane/uploads (uploaded pictures)
  std::string database;  // ~/.korvane/db.sqlite
};

// The user's home directory ($HOME, then the password database; %USERPROFILE%
// on Windows).
std::optional<std::string> home_directory();

AppPaths paths_under(const std::string& home);

// Makes sure `dir` exists: creates one level (0700 where modes exist) when nothing is there,
// leaves anything that is there alone. Returns the creation error's text, or
// an empty string.
std::string ensure_directory(const std::string& dir);

// Start-up steps 1-4: fixes the paths and makes the three directories. When
// that cannot be done, fails with the line for standard error as it is to be
// written (the folder's failure is dated, as the standard log is).
Result<AppPaths> prepare_paths();

}  // namespace pelmora
