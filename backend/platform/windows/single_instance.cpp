#include "platform/windows/single_instance.h"

#include "platform/windows/edge_launcher.h"

namespace pelmora::winhost {

namespace {
// "Local\": one name per session, so every signed-in user has a copy of
// their own.
constexpr wchar_t kMutexName[] = L"Local\\PelmoraApp.SingleInstance";
}  // namespace

SingleInstance::SingleInstance() {
  mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
  // A mutex that cannot be made at all leaves the program running alone
  // rather than refusing to start.
  first_ = !mutex_ || GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
  if (mutex_) CloseHandle(mutex_);
}

bool bring_first_window_forward() {
  HANDLE job = OpenJobObjectW(JOB_OBJECT_QUERY, FALSE, kWindowJobName);
  if (!job) return false;
  HWND window = job_window(job);
  CloseHandle(job);
  if (!window) return false;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // Allowed: the copy the user just started owns the foreground.
  SetForegroundWindow(window);
  return true;
}

}  // namespace pelmora::winhost
