#include <windows.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/lifetime.h"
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

// ---- one copy per data folder, and the end requests ---------------------------------------

namespace pelmora::platform {

FolderLock FolderLock::take(const std::string& folder) {
  FolderLock lock;
  std::string path = folder + "\\lock";
  // Not inherited by children; shared, so that a second copy can open it and
  // find the lock taken rather than fail to open.
  HANDLE h = CreateFileW(win::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    lock.why_ = "open " + path + ": " + win::error_text(GetLastError());
    return lock;
  }
  lock.handle_ = h;
  OVERLAPPED at{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    lock.state_ = State::held;
  } else if (DWORD e = GetLastError(); e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) {
    lock.state_ = State::taken;
  } else {
    lock.why_ = "lock " + path + ": " + win::error_text(e);
  }
  return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), why_(std::move(other.why_)), handle_(other.handle_) {
  other.handle_ = INVALID_HANDLE_VALUE;
  other.state_ = State::unknown;
}

FolderLock::~FolderLock() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

namespace {

std::mutex g_end_mutex;
std::condition_variable g_handler_set;
std::function<void()> g_handler;
std::once_flag g_end_once;

// Runs the handler once, on this thread; a second request, or one on another
// thread, waits here until the first has ended the process. The system ends
// a process as soon as its control handler or its WM_ENDSESSION returns, so
// neither may return while the close is under way.
[[noreturn]] void end_now() {
  std::call_once(g_end_once, [] {
    std::function<void()> handler;
    {
      std::unique_lock lock(g_end_mutex);
      g_handler_set.wait(lock, [] { return static_cast<bool>(g_handler); });
      handler = g_handler;
    }
    handler();
  });
  for (;;) Sleep(INFINITE);
}

BOOL WINAPI console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: end_now();  // never returns
    default: return FALSE;
  }
}

// A console program that uses the window functions is not told of the
// session's end through its control handler, and a program without a console
// only through a window: a hidden top-level one hears it for both.
LRESULT CALLBACK session_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION: return TRUE;  // nothing to ask the user: the close backup is made on the way out
    case WM_ENDSESSION:
      if (wparam) end_now();
      return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

void hold_end_requests() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetConsoleCtrlHandler(console_event, TRUE);
    std::thread([] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = session_window;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kEndSessionWindowClass;
      RegisterClassW(&wc);
      // Top-level (a message-only window is not told), never shown.
      HWND window = CreateWindowExW(0, kEndSessionWindowClass, L"Pelmora App", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                    nullptr, wc.hInstance, nullptr);
      if (!window) return;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }).detach();
  });
}

void on_end_request(std::function<void()> handler) {
  {
    std::lock_guard lock(g_end_mutex);
    g_handler = std::move(handler);
  }
  g_handler_set.notify_all();
}

}  // namespace pelmora::platform
