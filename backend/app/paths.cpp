#include "app/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"

namespace pelmora {

std::optional<std::string> home_directory() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

static std::string join(const std::string& a, const std::string& b) {
  if (!a.empty() && a.back() == '/') return a + b;
  return a + "/" + b;
}

AppPaths paths_under(const std::string& home) {
  AppPaths p;
  p.base = join(home, ".korvane");
  p.cache = join(p.base, "cache");
  p.uploads = join(p.base, "uploads");
  p.database = join(p.base, "db.sqlite");
  return p;
}

std::string ensure_directory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return {};
  // Nothing there: create it. A plain file standing where a parent directory
  // should be also means nothing is there, and mkdir then reports why it
  // cannot create it. Any other query failure leaves the path alone.
  if (errno != ENOENT && errno != ENOTDIR) return {};
  // Another call may have made it between the query and here; that is fine.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return "mkdir " + dir + ": " + std::strerror(errno);
  return {};
}

AppPaths prepare_paths_or_exit() {
  auto home = home_directory();
  if (!home) {
    std::fputs("Unable to get user home directory path.\n", stderr);
    std::exit(1);
  }
  AppPaths p = paths_under(*home);
  for (const std::string* dir : {&p.base, &p.cache, &p.uploads}) {
    std::string err = ensure_directory(*dir);
    if (!err.empty()) {
      logging::std_log("Failed to create base directory: " + err);
      std::exit(1);
    }
  }
  return p;
}

}  // namespace pelmora
