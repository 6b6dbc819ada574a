// The one database handle: a small pool of SQLite connections to the file for
// reading, and one more that every write of this program goes through,
// opened with the engine's defaults plus a 5000 ms lock wait. Every statement
// is logged (to standard output by default) with its duration and row count; statements
// slower than 200 ms are marked. This is the only unit that talks to SQLite
// (a backup borrows the writers' connection through `with_writer`).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/status.h"
#include "platform/log.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pelmora::db {

// A value bound to a statement parameter. Text is borrowed for the call.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

class Row {
 public:
  explicit Row(sqlite3_stmt* s) : s_(s) {}
  bool is_null(int col) const;
  std::int64_t integer(int col) const;
  double real(int col) const;
  std::string_view text(int col) const;  // empty for NULL; valid until the next step

 private:
  sqlite3_stmt* s_;
};

class Database;

// One connection taken from the pool for the length of a unit of work.
class Session {
 public:
  Session(Session&&) noexcept;
  ~Session();

  // Runs a statement that returns no rows; yields the number of changed rows.
  Result<std::int64_t> exec(std::string_view sql, const std::vector<Value>& params = {});

  // Runs a query and calls `on_row` for each row.
  Status query(std::string_view sql, const std::vector<Value>& params, const std::function<void(const Row&)>& on_row);

  // The row id of this session's last INSERT.
  std::int64_t last_insert_id() const { return last_insert_id_; }

  // Runs `work` inside BEGIN IMMEDIATE ... COMMIT; rolls back when it fails.
  // Queries inside `work` see its uncommitted writes.
  Status transaction(const std::function<Status()>& work);

 private:
  friend class Database;
  struct Conn;
  Session(Database* db, std::unique_ptr<Conn> c);
  // On the writers' connection, its lock held by the caller (with_writer).
  explicit Session(Database* db);
  // Writes, and everything inside a transaction, go through the database's
  // writer connection (held under its write lock); other reads use the pooled one.
  Conn& current() const;
  Result<sqlite3_stmt*> prepare(Conn& c, std::string_view sql);
  Status bind(Conn& c, sqlite3_stmt* st, const std::vector<Value>& params);
  Database* db_;
  std::unique_ptr<Conn> conn_;
  bool in_transaction_ = false;
  std::int64_t last_insert_id_ = 0;
};

class Database {
 public:
  struct Options {
    int busy_timeout_ms = 5000;
    int max_connections = 8;
    bool log_statements = true;
    logging::Log log = logging::Log::standard();
    // Opens the file for reading only (a backup's copy being checked): a
    // set is never changed by looking at it.
    bool read_only = false;
  };

  // Opens the file (creating it when missing) and checks that it is usable.
  static Result<std::shared_ptr<Database>> open(const std::string& path, Options options);
  static Result<std::shared_ptr<Database>> open(const std::string& path) { return open(path, Options{}); }
  ~Database();

  // Takes a connection from the pool (opening one if fewer than the maximum
  // exist, waiting otherwise).
  Result<Session> session();

  const std::string& path() const { return path_; }
  // Set once a statement has met a damaged file: from then on nothing is
  // written to it and every call fails with a text that says so.
  bool damaged() const { return damaged_; }
  // After the file's contents were replaced by a sound copy.
  void mark_repaired() { damaged_ = false; }
  // Holds back every writer of this program while the lock lives (a restore
  // replacing the file's contents through a connection of its own).
  std::unique_lock<std::mutex> hold_writes() { return std::unique_lock<std::mutex>(write_mu_); }

  // Runs `work` with the connection all of this program's writes go through,
  // under the write lock: writers wait until `work` returns, so keep it short.
  // A backup copying from this connection gets every later write applied to
  // the copy by SQLite itself instead of starting over. `work` must leave the
  // connection outside any transaction. Not while `hold_writes` is held by
  // the same thread (`writes_held` says it is: the lock is not taken again).
  // The session runs the records' statements on that same connection, inside
  // whatever `work` began there (never its own `transaction`).
  Status with_writer(const std::function<Status(sqlite3*, Session&)>& work, bool writes_held = false);

  // What tells one committed state of the file from the next, by whichever
  // program wrote it: equal marks mean no write was committed in between.
  // In the rollback journal modes (this program's) it is the file change
  // counter of the database header, which every committed write moves, kept
  // in the file across runs. In WAL mode that counter is not moved by every
  // commit, so it is the pager's data version of the writers' connection
  // (every commit, this program's or another's), which only counts within
  // this process: such a mark never equals one of an earlier run.
  Result<std::string> change_mark(bool writes_held = false);

 private:
  friend class Session;
  Database(std::string path, Options options);
  Result<std::unique_ptr<Session::Conn>> open_connection();
  // A connection of the pool (counted in open_count_).
  Result<std::unique_ptr<Session::Conn>> connect();
  void give_back(std::unique_ptr<Session::Conn> c);
  // A statement's failure; a damaged file also marks the database.
  Status failure(int code, const std::string& text);
  void log_statement(sqlite3_stmt* st, double ms, std::int64_t rows, const std::string& error) const;

  std::string path_;
  Options options_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Session::Conn>> idle_;
  int open_count_ = 0;
  // Writers queue here instead of spinning in SQLite's busy handler, so that
  // under load every writer gets its turn well inside the lock wait.
  std::mutex write_mu_;
  // Opened on the first write; guarded by write_mu_.
  std::unique_ptr<Session::Conn> writer_;
  Result<Session::Conn*> writer();
  std::atomic<bool> damaged_{false};
  // Tells this process's WAL marks from any other run's.
  std::string run_tag_;
};

}  // namespace pelmora::db
