// How every host ends once the program has started, and how it makes sure it
// is the only copy on its data folder.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "app/application.h"
#include "platform/files.h"
#include "platform/lifetime.h"
#include "platform/paths.h"

namespace pelmora {

// The one way out: the calls still running finish (5 s at most), the close
// backup set is made when anything changed, and the process ends with status
// 0 without exit-time teardown (the window's threads, and calls held by a
// dialog that can no longer show, still use what it would destroy; everything
// the user changed is already stored). From any thread: the window closing
// and the system ending the process can meet, and then the first caller does
// it while the other waits for the end.
[[noreturn]] inline void close_and_exit(Application& app) {
  static std::mutex once;
  once.lock();  // never released: a second caller waits here for the end
  // A call waits for the start-up hook (the migration and the start's
  // backup job), which must be over before the close backup is made.
  app.call("runtime", "Environment", "[]");
  app.wait_for_calls(std::chrono::seconds(5));
  app.at_close();
  std::fflush(nullptr);
  std::_Exit(0);
}

// What a host does on the system's request to end (platform::on_end_request)
// once its application is on the way: the close above, or, when start-up
// failed and the host is ending anyway, the end with status 1.
inline void close_on_end_request(std::shared_future<Application*> app) {
  platform::on_end_request([app] {
    if (Application* started = app.get()) close_and_exit(*started);
    std::fflush(nullptr);
    std::_Exit(1);
  });
}

// The data folder's lock (platform::FolderLock), taken before anything opens
// the folder's files; the folder is then kept private (platform::
// make_private). Nothing when the folder cannot be had yet: start-up then
// reports why in its own words.
inline std::optional<platform::FolderLock> lock_data_folder() {
  auto home = home_directory();
  if (!home) return std::nullopt;
  std::string base = paths_under(*home).base;
  if (!ensure_directory(base).empty()) return std::nullopt;
  platform::FolderLock lock = platform::FolderLock::take(base);
  if (lock.state() != platform::FolderLock::State::taken) platform::make_private(base);
  return lock;
}

// What the user is told when another copy has the data folder.
inline constexpr char kAlreadyRunning[] =
    "Pelmora App is already running. Its window may be minimised or behind other windows: look for it in the "
    "taskbar.";

}  // namespace pelmora
