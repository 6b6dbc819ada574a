#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/system.h"
#include "platform/windows/text.h"

namespace pelmora::platform {

const char* platform_name() { return "windows"; }

std::string machine_arch() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "amd64";
    case PROCESSOR_ARCHITECTURE_ARM64: return "arm64";
    case PROCESSOR_ARCHITECTURE_INTEL: return "386";
    default: return "unknown";
  }
}

// The Windows heap keeps freed blocks for reuse by itself.
void tune_memory_for_calls() {}

void set_up_time_zone() {
  // The C runtime reads TZ as a POSIX rule ("Asia/Kolkata" becomes UTC with
  // the name "Asi"); without it, it asks Windows for the user's zone.
  _wputenv(L"TZ=");
  SetEnvironmentVariableW(L"TZ", nullptr);
  _tzset();
}

std::string take_environment(const char* name) {
  std::wstring wname = win::widen(name);
  std::wstring value;
  if (DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0); n > 0) {
    value.resize(n);
    value.resize(GetEnvironmentVariableW(wname.c_str(), value.data(), n));
  }
  // Both copies: the C runtime's and the one children are given.
  _wputenv((wname + L"=").c_str());
  SetEnvironmentVariableW(wname.c_str(), nullptr);
  return win::narrow(value);
}

namespace {
std::once_flag g_zone_once;
}

std::tm local_time(std::time_t t) { return local_time_with_offset(t).tm; }

LocalTime local_time_with_offset(std::time_t t) {
  // Local time is never read before the zone is set up, whoever starts first.
  std::call_once(g_zone_once, set_up_time_zone);
  LocalTime out;
  if (localtime_s(&out.tm, &t) != 0) {
    gmtime_s(&out.tm, &t);
    return out;
  }
  std::tm copy = out.tm;
  out.utc_offset = static_cast<long>(_mkgmtime(&copy) - t);
  return out;
}

}  // namespace pelmora::platform
