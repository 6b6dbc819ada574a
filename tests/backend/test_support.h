// Shared helpers of the backend suites: a throwaway HOME, a fresh database,
// and a browser host child process.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "base/bridge_types.h"
#include "base/log.h"
#include "records/database.h"

namespace pelmora::testing {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A log sink to hand a service: what it wrote to each stream, in order.
class LogLines {
 public:
  logging::Log log();
  // What was written to standard output (or error) since the last take.
  std::string take_out();
  std::string take_err();

 private:
  std::string take(std::string& from);
  std::mutex mu_;
  std::string out_, err_;
};

// A migrated database in a temporary directory, statements not logged.
struct TestDb {
  TempDir dir;
  std::shared_ptr<db::Database> db;
  TestDb();
};

// The system's text for a file that is not there, and for a folder on the
// way to it that is not there: one text on Linux, two on Windows.
std::string no_such_file_text();
std::string no_such_folder_text();
// ... for a folder opened as a file (Linux opens it and fails the read).
std::string is_a_directory_text();

// The process environment, the same way on every system.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

std::string read_file(const std::string& path);
// A bill document whose one line makes the given total (the stores refuse a
// total that does not follow from the lines); `keys` goes before the line.
RawJson priced(double total, const std::string& keys = "");
void write_file(const std::string& path, const std::string& content);

// Runs sqlite statements directly (for setting up and inspecting rows).
std::vector<std::vector<std::string>> sql_rows(db::Database& d, const std::string& sql);

// A running pelmora-serve with its own HOME; killed at the end.
class ServeProcess {
 public:
  explicit ServeProcess(const std::string& home, std::vector<std::string> extra_args = {});
  ~ServeProcess();
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The address it printed: http://127.0.0.1:PORT/#launch=CODE
  const std::string& launch_url() const { return launch_url_; }
  int pid() const { return pid_; }
  // POSTs to /bridge; returns (status, body).
  std::pair<int, std::string> bridge(const std::string& body,
                                     const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Token-carrying requests to any path (e.g. /test/dialogs, /test/messages,
  // an uploaded file); return (status, body).
  std::pair<int, std::string> post(const std::string& path, const std::string& json_body);
  std::pair<int, std::string> get(const std::string& path);
  void kill_hard();

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string token_;
  std::string launch_url_;
};

}  // namespace pelmora::testing
