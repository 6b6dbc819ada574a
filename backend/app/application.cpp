#include "app/application.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/log.h"
#include "platform/system.h"
#include "records/schema.h"

namespace pelmora {

std::unique_ptr<Application> Application::start_or_exit(Dialogs& dialogs, Shell& shell, AppOptions options) {
  platform::set_up_time_zone();
  AppPaths paths = prepare_paths_or_exit();
  db::Database::Options dbo;
  dbo.log_statements = options.log_statements;
  auto db = db::Database::open(paths.database, dbo);
  if (!db.ok()) {
    std::fputs("failed to connect database\n", stderr);
    std::exit(1);
  }
  return std::make_unique<Application>(paths, std::move(db).value(), dialogs, shell, std::move(options));
}

Application::Application(AppPaths paths, std::shared_ptr<db::Database> db, Dialogs& dialogs, Shell& shell,
                         AppOptions options)
    : paths_(std::move(paths)),
      db_(std::move(db)),
      shell_(shell),
      models_(db_),
      reports_(db_),
      store_(paths_.base, paths_.cache, options.seal_key),
      printing_(paths_.base, options.printer_device),
      csv_(db_, dialogs),
      files_(paths_.uploads, dialogs),
      loader_(paths_.uploads) {
  bind_methods();
}

void Application::run_startup_hook() {
  auto task = std::make_shared<std::packaged_task<void()>>([this] {
    if (Status s = records::migrate(*db_); !s.ok()) {
      std::fputs(("failed to perform migration\n"), stderr);
      logging::out_line("migration failed: " + s.message());
      std::exit(1);
    }
  });
  ready_ = task->get_future().share();
  std::thread([task] { (*task)(); }).detach();
}

namespace {

// Counts a call while it runs.
class RunningCall {
 public:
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
  RunningCall running(calls_mu_, calls_done_, running_calls_);
  if (ready_.valid()) ready_.wait();
  return dispatcher_.call(object, method, args_json);
}

Reply Application::call_request(std::string_view body, bool* malformed) {
  RunningCall running(calls_mu_, calls_done_, running_calls_);
  if (ready_.valid()) ready_.wait();
  return dispatcher_.call_request(body, malformed);
}

bool Application::wait_for_calls(std::chrono::milliseconds limit) {
  std::unique_lock lock(calls_mu_);
  return calls_done_.wait_for(lock, limit, [this] { return running_calls_ == 0; });
}

}  // namespace pelmora
