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

Reply Application::call(std::string_view object, std::string_view method, std::string_view args_json) {
  if (ready_.valid()) ready_.wait();
  return dispatcher_.call(object, method, args_json);
}

Reply Application::call_request(std::string_view body, bool* malformed) {
  if (ready_.valid()) ready_.wait();
  return dispatcher_.call_request(body, malformed);
}

}  // namespace pelmora
