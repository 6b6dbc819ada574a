#include <sys/utsname.h>
#include <cstdlib>
#include <ctime>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/system.h"

namespace pelmora::platform {

const char* platform_name() { return "linux"; }

std::string machine_arch() {
  struct utsname u {};
  std::string arch = "unknown";
  if (uname(&u) == 0) arch = u.machine;
  if (arch == "x86_64") return "amd64";
  if (arch == "aarch64") return "arm64";
  return arch;
}

void tune_memory_for_calls() {
#if defined(__GLIBC__)
  // glibc serves blocks above its mmap threshold (128 KiB at first) with
  // mmap, and trims a thread's arena once more than twice that is free at its
  // top; each call's answer then came from fresh, zero-filled pages.
  // Blocks up to 16 MiB now come from the arenas, and up to 32 MiB free at
  // an arena's top stays there for the next call.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

// TZ names the zone on Linux as the user expects; nothing to correct.
void set_up_time_zone() { tzset(); }

std::string take_environment(const char* name) {
  const char* v = std::getenv(name);
  std::string value = v ? v : "";
  ::unsetenv(name);
  return value;
}

std::tm local_time(std::time_t t) { return local_time_with_offset(t).tm; }

LocalTime local_time_with_offset(std::time_t t) {
  LocalTime out;
  localtime_r(&t, &out.tm);
  out.utc_offset = out.tm.tm_gmtoff;
  return out;
}

}  // namespace pelmora::platform
