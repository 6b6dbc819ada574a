/*
 * Starts the program in two stages and then serves calls. start() prepares the data paths, refuses
 * a damaged database unless the owner restores one, and opens it. It then builds an Application
 * whose services all share that one database handle. run_startup_hook migrates the schema and
 * makes the start-of-run backup on a detached thread, and publishes a shared future that every
 * call entry waits on. Each call is counted while it runs, so a host can wait_for_calls before
 * at_close makes the closing backup.
 */
#include "app/application.h"

#include <cstdio>
#include <ctime>
#include <thread>

#include "backup/database_check.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "records/schema.h"

namespace pelmora {

namespace {

// A sealed settings file shows the program has run here before, so an empty
// database file is a lost one, not a first start cut short.
bool ran_before(const AppPaths& paths) {
  // A cache folder that cannot be listed counts as no earlier run, so an empty database file is
  // then treated as a first start.
  auto entries = platform::list_directory(paths.cache, nullptr);
  if (!entries) return false;
  // Only the last four characters are compared, and the name must be longer than four, so a file
  // named just ".kvn" does not count.
  for (const auto& e : *entries)
    if (e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".kvn") == 0) return true;
  return false;
}

// Print files are written to the temporary folder and removed once sent; a
// crash can leave one behind. Ones younger than a minute may belong to
// another running copy of the program.
void remove_leftover_print_files() {
  std::string dir = platform::temp_directory();
  auto entries = platform::list_directory(dir, nullptr);
  if (!entries) return;
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // Example: now is 1000 and a file was modified at 950; 50 is not over 60, so the file stays.
  // Directories are never removed.
  for (const auto& e : *entries)
    if (!e.is_directory && e.name.rfind("tempbytes.raw", 0) == 0 && now - e.modified_s > 60)
      platform::remove_file(platform::join_path(dir, e.name));
}

}  // namespace

// error_text is written as is, so it must carry its own line ends. fflush(nullptr) pushes out
// every buffered stream before the caller ends the process, which matters when it ends without
// exit handlers.
int report_start_failure(const StartFailure& failure, Dialogs& dialogs) {
  std::fputs(failure.error_text.c_str(), stderr);
  if (!failure.message.empty()) dialogs.message("Pelmora App", failure.message);
  std::fflush(nullptr);
  return failure.exit_code;
}

Started Application::start(Dialogs& dialogs, Shell& shell, AppOptions options) {
  platform::set_up_time_zone();
  Started out;
  auto prepared = prepare_paths();
  // Only error_text is filled here: no message box, and exit_code keeps its default of 1.
  if (!prepared.ok()) {
    out.failure.error_text = prepared.message();
    return out;
  }
  AppPaths& paths = prepared.value();
  // A damaged database is never opened for use: opening it would let the
  // migration and the first bill write into it, and a damaged file can read
  // as an empty one.
  auto health = backup::check_database(paths.database, ran_before(paths));
  // offer_restore is asked only when the file is damaged. If it returns true, start-up goes on and
  // opens the database as usual.
  if (health.damaged && !backup::offer_restore(paths, dialogs, health.why)) {
    options.log.out_line("damaged database " + paths.database + ": " + health.why);
    out.failure.error_text = "damaged database: " + health.why + "\n";
    out.failure.message = backup::damaged_database_text(paths.database, health.why);
    // The message box set just above is then the only report the owner sees.
    out.failure.without_exit_handlers = true;
    return out;
  }
  db::Database::Options dbo;
  dbo.log_statements = options.log_statements;
  dbo.log = options.log;
  auto db = db::Database::open(paths.database, dbo);
  if (!db.ok()) {
    out.failure.error_text = "failed to connect database\n";
    return out;
  }
  // The Application is built only after the database opened, so a Started with a non-null app
  // always holds a working handle.
  out.app = std::make_unique<Application>(paths, std::move(db).value(), dialogs, shell, std::move(options));
  return out;
}

// Members are built in their declared order. The transport lambda calls printing_, which is
// declared before printers_ and so already exists.
Application::Application(AppPaths paths, std::shared_ptr<db::Database> db, Dialogs& dialogs, Shell& shell,
                         AppOptions options)
    : paths_(std::move(paths)),
      db_(std::move(db)),
      shell_(shell),
      log_(options.log),
      models_(db_, log_),
      bills_(db_),
      reports_(db_),
      store_(paths_.base, paths_.cache, options.seal_key, log_),
      backups_(paths_, db_, store_, options.seal_key, log_),
      printing_(paths_.base, options.printer_device, std::string(embedded_rawprint_tool()), log_),
      printers_(
          store_,
          std::make_unique<printing::SystemTransport>(
              [this](const Bytes& data, const std::string& name) { return printing_.WindowsPrintReceipt(data, name); },
              platform::PrinterIoLimits{}),
          {.first_device = options.printer_device, .platform = platform::platform_name()}, log_),
      csv_(db_, dialogs, log_),
      files_(paths_.uploads, dialogs, {}, log_),
      loader_(paths_.uploads, log_) {
  store_.remove_leftovers();
  remove_leftover_print_files();
  // Binding comes last, after every service member is built, because it registers pointers to them
  // and installs the bill-saved callbacks that reach backups_.
  bind_methods();
}

void Application::run_startup_hook(std::function<void(const StartFailure&)> failed) {
  // If the migration fails, backups_.at_start is skipped and `failed` runs on this worker thread.
  // The task still returns normally, so ready_ becomes ready anyway.
  auto task = std::make_shared<std::packaged_task<void()>>([this, failed = std::move(failed)] {
    if (Status s = records::migrate(*db_); !s.ok()) {
      log_.out_line("migration failed: " + s.message());
      StartFailure f;
      f.error_text = "failed to perform migration\n";
      failed(f);
      return;
    }
    backups_.at_start();
  });
  // ready_ is set before the thread starts. A call arriving after this returns waits; one arriving
  // earlier finds ready_ invalid and runs at once.
  ready_ = task->get_future().share();
  std::thread([task] { (*task)(); }).detach();
}

namespace {

// Counts a call while it runs.
class RunningCall {
 public:
  // The count is changed under calls_mu_. Only the decrement that reaches zero notifies: with two
  // calls running, the first to end leaves 1 and wakes no one.
  RunningCall(std::mutex& mu, std::condition_variable& done, int& running) : mu_(mu), done_(done), running_(running) {
    std::lock_guard lock(mu_);
    ++running_;
  }
  ~RunningCall() {
    std::lock_guard lock(mu_);
    if (--running_ == 0) done_.notify_all();
  }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;

 private:
  std::mutex& mu_;
  std::condition_variable& done_;
  int& running_;
};

}  // namespace

Reply Application::call(std::string_view object, std::string_view method, std::string_view args_json) {
  // The guard is made before waiting on ready_. A call still waiting for the start-up hook
  // therefore counts as running for wait_for_calls.
  RunningCall running(calls_mu_, calls_done_, running_calls_);
  if (ready_.valid()) ready_.wait();
  return dispatcher_.call(object, method, args_json);
}

Reply Application::call(const BridgeCall& call) {
  RunningCall running(calls_mu_, calls_done_, running_calls_);
  if (ready_.valid()) ready_.wait();
  return dispatcher_.call(call);
}

Reply Application::call_request(std::string_view body, bool* malformed) {
  RunningCall running(calls_mu_, calls_done_, running_calls_);
  if (ready_.valid()) ready_.wait();
  return dispatcher_.call_request(body, malformed);
}

// Nothing here checks that calls are over; the caller must have waited first.
void Application::at_close() { backups_.at_close(); }

bool Application::wait_for_calls(std::chrono::milliseconds limit) {
  std::unique_lock lock(calls_mu_);
  // The predicate is checked before any wait, so this returns true at once when the count is zero.
  // It returns false if the limit passes with calls still counted.
  return calls_done_.wait_for(lock, limit, [this] { return running_calls_ == 0; });
}

}  // namespace pelmora
