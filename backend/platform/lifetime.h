// How a running program meets the rest of the system: one copy of it per
// data folder, and the system's requests that it end (a service manager's
// SIGTERM, Ctrl+C, the user signing out or shutting the PC down).
#pragma once

#include <functional>
#include <string>

namespace pelmora::platform {

// A lock on a data folder, held until the process ends: two copies of the
// program on one folder would write one database and one set of backups
// behind each other's back. The lock is the system's (flock on Linux,
// LockFileEx on Windows) on a file `lock` in the folder, so it goes with the
// process however that ends, and a copy under another user or on another
// folder is not held up.
class FolderLock {
 public:
  enum class State {
    held,     // this process has the folder
    taken,    // another process has it
    unknown,  // the lock file could not be made (a read-only folder): not held
  };

  // Takes the folder's lock without waiting. The folder must exist.
  static FolderLock take(const std::string& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();  // releases it

  State state() const { return state_; }
  // Why the lock file could not be made, for State::unknown.
  const std::string& why() const { return why_; }

 private:
  FolderLock() = default;
  State state_ = State::unknown;
  std::string why_;
#ifdef _WIN32
  void* handle_ = reinterpret_cast<void*>(-1);
#else
  int fd_ = -1;
#endif
};

// Called first thing in a host's main: from now on the system's requests to
// end the process are held instead of ending it at once (SIGTERM, SIGINT and
// SIGHUP on Linux; a console's control events, and the end of the user's
// session announced to a hidden window, on Windows).
void hold_end_requests();

// What to do on such a request: `handler` runs once, on a thread of its own,
// and ends the process itself (the system gives it a few seconds). A request
// that came before this call runs it at once. Later requests wait for it.
void on_end_request(std::function<void()> handler);

#ifdef _WIN32
// The class of that hidden window, by which a test finds it.
inline constexpr wchar_t kEndSessionWindowClass[] = L"PelmoraApp.EndSession";
#endif

}  // namespace pelmora::platform
