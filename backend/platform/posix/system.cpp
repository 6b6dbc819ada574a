#include <sys/utsname.h>
#include <ctime>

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

// TZ names the zone on Linux as the user expects; nothing to correct.
void set_up_time_zone() { tzset(); }

std::tm local_time(std::time_t t) { return local_time_with_offset(t).tm; }

LocalTime local_time_with_offset(std::time_t t) {
  LocalTime out;
  localtime_r(&t, &out.tm);
  out.utc_offset = out.tm.tm_gmtoff;
  return out;
}

}  // namespace pelmora::platform
