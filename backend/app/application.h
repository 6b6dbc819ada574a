// The program behind either host: the paths, the database handle, the bound
// objects and the one dispatcher. Hosts only move a call's JSON in and out,
// serve the embedded page files and hand every other request to FileLoader.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "app/dispatcher.h"
#include "backup/backup_service.h"
#include "csvio/csv_services.h"
#include "files/file_loader.h"
#include "files/file_services.h"
#include "platform/dialogs.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "printing/print_queues.h"
#include "printing/print_services.h"
#include "records/bills_collection.h"
#include "records/database.h"
#include "records/record_services.h"
#include "reports/report_services.h"
#include "settings/sealed_store.h"

namespace pelmora {

// Window functions and the environment query, answered by the host.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual void fullscreen() = 0;
  virtual void unfullscreen() = 0;
};

struct AppOptions {
  std::string printer_device = "/dev/usb/lp0";
  std::string seal_key = SealedStore::configured_key();
  bool log_statements = true;
  // Where the services' diagnostic lines and the statement log go.
  logging::Log log = logging::Log::standard();
};

class Application;

// Why start-up cannot go on, as the user is told: whole lines for standard
// error, and a message box's text when the owner has something to do (a
// damaged database). The host's main reports it (report_start_failure) and
// ends the process with `exit_code`.
struct StartFailure {
  std::string error_text;
  std::string message;  // empty: no message box
  // End without exit handlers: a host's own exit-time message would be a
  // second, vaguer one.
  bool without_exit_handlers = false;
  int exit_code = 1;
};

// A started program, or why there is none.
struct Started {
  std::unique_ptr<Application> app;  // null when start-up failed
  StartFailure failure;
  bool ok() const { return app != nullptr; }
};

// Writes the failure's lines to standard error and shows its message box, if
// any; returns the exit code. The caller ends the process.
int report_start_failure(const StartFailure& failure, Dialogs& dialogs);

class Application {
 public:
  // Start-up steps 1-5: directories and the database. When either cannot be
  // had, answers why, with the documented message; nothing is left running.
  static Started start(Dialogs& dialogs, Shell& shell, AppOptions options = {});

  // Step 7, the start-up hook: migrates the schema on a thread of its own.
  // Calls wait for it. A failed migration is handed to `failed`, on that
  // thread, which must end the process (calls would meet an old schema).
  void run_startup_hook(std::function<void(const StartFailure&)> failed);

  // Runs one call; waits for the start-up hook first. Safe from any thread.
  Reply call(std::string_view object, std::string_view method, std::string_view args_json);
  Reply call(const BridgeCall& call);
  Reply call_request(std::string_view body, bool* malformed = nullptr);

  // Waits until no call is running, or `limit` has passed; true when none is.
  // A host calls it before ending, so a bill being saved as the window closes
  // is stored whole.
  bool wait_for_calls(std::chrono::milliseconds limit);

  // Before the process ends: a backup set when anything changed since the
  // newest one. Calls must be over (wait_for_calls).
  void at_close();

  const AppPaths& paths() const { return paths_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  const FileLoader& file_loader() const { return loader_; }

  Application(AppPaths paths, std::shared_ptr<db::Database> db, Dialogs& dialogs, Shell& shell, AppOptions options);

 private:
  void bind_methods();

  AppPaths paths_;
  std::shared_ptr<db::Database> db_;
  Shell& shell_;
  logging::Log log_;
  ModelsCollection models_;
  BillsCollection bills_;
  ReportsCollection reports_;
  SealedStore store_;
  backup::BackupService backups_;
  PrintServices printing_;
  printing::PrintQueues printers_;  // after printing_: its spooler path runs through it
  CsvServices csv_;
  FileServices files_;
  FileLoader loader_;
  Dispatcher dispatcher_;
  std::shared_future<void> ready_;
  std::mutex calls_mu_;
  std::condition_variable calls_done_;
  int running_calls_ = 0;
};

}  // namespace pelmora
