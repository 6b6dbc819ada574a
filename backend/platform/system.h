// The rest of what differs between the systems: the platform's name for the
// page, the machine's architecture, local time.
#pragma once

#include <ctime>
#include <string>

namespace pelmora::platform {

// "linux" or "windows": the page picks its print path by it.
const char* platform_name();

// "amd64", "arm64", or the system's own name for anything else.
std::string machine_arch();

// Called once at start-up before any local time is read. On Windows the C
// runtime takes a TZ variable as a POSIX rule and reads "Asia/Kolkata" as
// UTC, so TZ is cleared there and the Windows zone used.
void set_up_time_zone();

// Called first thing in a host's main, before any thread starts. Every call
// runs on a thread of its own, and a call's answer (a day's bills, a report)
// is a few megabytes of text: the allocator is told to keep such blocks for
// the next call instead of handing them back to the system after each one
// and faulting them in again, which cost more than the query itself.
void tune_memory_for_calls();

// The value of the environment variable `name`, removed from the process's
// environment so that no child started later inherits it; empty when it is
// not set. Called before any thread starts.
std::string take_environment(const char* name);

// Local time of `t`, safe from any thread.
std::tm local_time(std::time_t t);

struct LocalTime {
  std::tm tm{};
  long utc_offset = 0;  // seconds east of UTC in force at that time
};
LocalTime local_time_with_offset(std::time_t t);

}  // namespace pelmora::platform
