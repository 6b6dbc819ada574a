/*
 * Wraps SQLite as a pool of reading connections plus one shared writer connection. Database hands
 * out Sessions from an idle list capped at max_connections. A Session's query() reads on its own
 * connection, while every exec() runs on the writer under write_mu_, so writes from all sessions
 * pass through one handle one at a time. transaction() holds write_mu_ for the whole unit and
 * flags the session so its queries also run on the writer and see its own uncommitted rows.
 * Statements are prepared once per connection and SQL text; a damage code latches the database
 * into refusing further writes.
 */
#include "records/database.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include <sqlite3.h>

#include "platform/log.h"
#include "records/time_text.h"

namespace pelmora::db {

// Owns the handle and its cached statements; the statements are finalized first so
// sqlite3_close_v2 can release the handle at once.
struct Session::Conn {
  sqlite3* handle = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache;
  ~Conn() {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    if (handle) sqlite3_close_v2(handle);
  }
};

namespace {

// instant(text): a stored time as nanoseconds since the epoch, NULL when it
// does not read as one. Lets a bound be compared as a point in time with rows
// written under another offset.
void sql_instant(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Only TEXT values are read; an integer, real or NULL argument gives NULL.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_null(ctx);
    return;
  }
  auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  auto t = timetext::parse_stored(std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
  if (t) sqlite3_result_int64(ctx, *t);
  else sqlite3_result_null(ctx);
}

std::string errmsg(sqlite3* h) { return sqlite3_errmsg(h); }

bool is_damage(int code) {
  // Result codes are extended (see open_connection), so the low byte is masked off to reach the
  // primary code that every corrupt variant shares.
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

constexpr char kDamagedText[] =
    "The bills database is damaged, so Pelmora App has stopped writing to it. Close Pelmora App and start it again "
    "to restore a backup.";

}  // namespace

bool Row::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
std::int64_t Row::integer(int col) const { return sqlite3_column_int64(s_, col); }
double Row::real(int col) const { return sqlite3_column_double(s_, col); }
// A NULL column gives an empty view. The view points into the statement and holds only until its
// next step or reset.
std::string_view Row::text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  if (!p) return {};
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s_, col)));
}

// The first connection is opened here to prove the file is usable, then parked as the first idle
// one; connect() has already counted it.
Result<std::shared_ptr<Database>> Database::open(const std::string& path, Options options) {
  std::shared_ptr<Database> db(new Database(path, options));
  auto c = db->connect();
  if (!c.ok()) return c.status();
  db->give_back(std::move(c).value());
  return db;
}

Database::Database(std::string path, Options options)
    : path_(std::move(path)),
      options_(options),
      run_tag_(std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "." +
               std::to_string(reinterpret_cast<std::uintptr_t>(this))) {}
Database::~Database() = default;

Result<std::unique_ptr<Session::Conn>> Database::open_connection() {
  auto c = std::make_unique<Session::Conn>();
  // A read-only database is opened without CREATE, so a missing file fails instead of being made.
  const int mode = options_.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // NOMUTEX leaves locking to this code: write_mu_ guards the writer, and a reading connection
  // belongs to one session at a time.
  int rc = sqlite3_open_v2(path_.c_str(), &c->handle, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string e = c->handle ? errmsg(c->handle) : sqlite3_errstr(rc);
    return Status::Error("unable to open database file " + path_ + ": " + e);
  }
  sqlite3_extended_result_codes(c->handle, 1);
  sqlite3_busy_timeout(c->handle, options_.busy_timeout_ms);
  // Functions are registered per connection, so each connection gets `instant`, the writer
  // included.
  sqlite3_create_function_v2(c->handle, "instant", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                             sql_instant, nullptr, nullptr, nullptr);
  // Opening is lazy in SQLite; touch the schema so a file that is not a
  // database (or cannot be read) fails here rather than on the first call.
  char* err = nullptr;
  rc = sqlite3_exec(c->handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string e = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return Status::Error(e);
  }
  return c;
}

// A connection is counted only once it has opened.
Result<std::unique_ptr<Session::Conn>> Database::connect() {
  auto c = open_connection();
  if (!c.ok()) return c.status();
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++open_count_;
  }
  return c;
}

// Opened on first use and kept for the Database's life, outside the pool and open_count_. Every
// shown caller holds write_mu_ here.
Result<Session::Conn*> Database::writer() {
  if (!writer_) {
    auto c = open_connection();
    if (!c.ok()) return c.status();
    writer_ = std::move(c).value();
  }
  return writer_.get();
}

// `writes_held` lets a caller that already holds write_mu_ skip locking it again, since std::mutex
// is not recursive. The session handed to `work` owns no connection and is flagged as in a
// transaction, so its exec() takes no lock and its query() runs on the writer.
Status Database::with_writer(const std::function<Status(sqlite3*, Session&)>& work, bool writes_held) {
  std::unique_lock<std::mutex> lock(write_mu_, std::defer_lock);
  if (!writes_held) lock.lock();
  auto w = writer();
  if (!w.ok()) return w.status();
  Session on_writer(this);
  return work(w.value()->handle, on_writer);
}

Result<std::string> Database::change_mark(bool writes_held) {
  std::string mark;
  Status s = with_writer(
      [&](sqlite3* h, Session& session) -> Status {
        // Inside a read transaction: the header is the committed one, and
        // no program commits while it is read.
        if (auto b = session.exec("BEGIN"); !b.ok()) return b.status();
        std::string journal;
        // BEGIN is deferred, so this read actually starts the read transaction before the version
        // or header is taken.
        Status st = session.query("SELECT count(*) FROM sqlite_master", {}, [](const Row&) {});
        if (st.ok()) st = session.query("PRAGMA journal_mode", {}, [&](const Row& r) { journal = r.text(0); });
        if (st.ok() && journal == "wal") {
          unsigned version = 0;
          int rc = sqlite3_file_control(h, "main", SQLITE_FCNTL_DATA_VERSION, &version);
          if (rc != SQLITE_OK) st = Status::Error("the database's data version: " + std::string(sqlite3_errstr(rc)));
          mark = "wal " + run_tag_ + " " + std::to_string(version);
        } else if (st.ok()) {
          // Bytes 24..27 of the header, read through SQLite's own handle of
          // the file: opening the file a second time in this process would
          // drop SQLite's locks on it when closed again (POSIX locks).
          sqlite3_file* file = nullptr;
          int rc = sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file);
          unsigned char counter[4] = {0, 0, 0, 0};
          if (rc == SQLITE_OK && file && file->pMethods) rc = file->pMethods->xRead(file, counter, 4, 24);
          else if (rc == SQLITE_OK) rc = SQLITE_ERROR;
          // An empty file (nothing written yet) reads short: its counter is 0.
          if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
            st = Status::Error("the database's change counter: " + std::string(sqlite3_errstr(rc)));
          // The four counter bytes are big-endian; the file-change counter is taken in whatever
          // journal mode is not "wal".
          std::uint32_t n = (std::uint32_t(counter[0]) << 24) | (std::uint32_t(counter[1]) << 16) |
                            (std::uint32_t(counter[2]) << 8) | std::uint32_t(counter[3]);
          mark = "counter " + std::to_string(n);
        }
        (void)session.exec("COMMIT");
        return st;
      },
      writes_held);
  if (!s.ok()) return s;
  return mark;
}

// Wakes one thread waiting in session() for a free connection.
void Database::give_back(std::unique_ptr<Session::Conn> c) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    idle_.push_back(std::move(c));
  }
  cv_.notify_one();
}

Result<Session> Database::session() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    // The most recently returned idle connection is reused first. Otherwise a new one is opened
    // while under the cap, else the thread waits. Example: with a cap of 4 and all 4 busy, the
    // call blocks until give_back.
    for (;;) {
      if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return Session(this, std::move(c));
      }
      if (open_count_ < options_.max_connections) break;
      cv_.wait(lock);
    }
    ++open_count_;  // reserve the slot while connecting outside the lock
  }
  auto c = connect();
  {
    std::lock_guard<std::mutex> lock(mu_);
    --open_count_;  // connect() counted it again on success
  }
  if (!c.ok()) {
    // The reserved slot was released, so a thread waiting on the cap is woken to try again.
    cv_.notify_one();
    return c.status();
  }
  return Session(this, std::move(c).value());
}

void Database::log_statement(sqlite3_stmt* st, double ms, std::int64_t rows, const std::string& error) const {
  if (!options_.log_statements) return;
  // The statement as written, with its parameters as placeholders: the
  // values bound to them are customers' names, phone numbers and amounts,
  // and the log is read by whoever looks at the program's output.
  const char* sql = sqlite3_sql(st);
  char head[96];
  std::snprintf(head, sizeof head, "[%.3fms] [rows:%lld] ", ms, static_cast<long long>(rows));
  std::string line = logging::log_stamp() + " ";
  // Statements taking 200 ms or more are flagged. For exec() the row count is the number of rows
  // changed.
  if (ms >= 200.0) line += "SLOW SQL >= 200ms ";
  line += head;
  line += sql ? sql : "";
  if (!error.empty()) line += " error: " + error;
  options_.log.out_line(line);
}

Status Database::failure(int code, const std::string& text) {
  if (!is_damage(code)) return Status::Error(text);
  // exchange() logs only the first damage. Every damage error after it, and every exec() but
  // ROLLBACK, gets the fixed text.
  if (!damaged_.exchange(true)) options_.log.out_line("database damaged: " + text);
  return Status::Error(kDamagedText);
}

Session::Session(Database* db, std::unique_ptr<Conn> c) : db_(db), conn_(std::move(c)) {}
Session::Session(Database* db) : db_(db), in_transaction_(true) {}
Session::Session(Session&& o) noexcept
    : db_(o.db_), conn_(std::move(o.conn_)), in_transaction_(o.in_transaction_), last_insert_id_(o.last_insert_id_) {}
Session::~Session() {
  if (conn_) {
    // A transaction left open on this session's own connection is rolled back before the
    // connection returns to the pool.
    if (!sqlite3_get_autocommit(conn_->handle)) sqlite3_exec(conn_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
    db_->give_back(std::move(conn_));
  }
}

// In a transaction, reads go to the writer so they see the transaction's own rows.
Session::Conn& Session::current() const { return in_transaction_ ? *db_->writer_ : *conn_; }

Result<sqlite3_stmt*> Session::prepare(Conn& c, std::string_view sql) {
  std::string key(sql);
  // Keyed by the exact SQL text, so callers must pass the same text to reuse a statement.
  auto it = c.cache.find(key);
  if (it != c.cache.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  int rc =
      sqlite3_prepare_v3(c.handle, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) return db_->failure(rc, errmsg(c.handle));
  c.cache.emplace(std::move(key), st);
  return st;
}

Status Session::bind(Conn& c, sqlite3_stmt* st, const std::vector<Value>& params) {
  // Reset and cleared first, so a cached statement carries no state or values over from its last
  // use. Text is bound TRANSIENT because the views may not outlive the call.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  for (size_t i = 0; i < params.size(); ++i) {
    int idx = static_cast<int>(i + 1);
    int rc = std::visit(
        [&](auto&& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(st, idx);
          else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(st, idx, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(st, idx, v);
          else return sqlite3_bind_text(st, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        },
        params[i]);
    if (rc != SQLITE_OK) return Status::Error(errmsg(c.handle));
  }
  return Status::Ok();
}

namespace {
double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

Result<std::int64_t> Session::exec(std::string_view sql, const std::vector<Value>& params) {
  // Inside transaction(), write_mu_ is already held, so exec() must not lock it again.
  std::unique_lock<std::mutex> writer(db_->write_mu_, std::defer_lock);
  if (!in_transaction_) writer.lock();
  if (db_->damaged_ && sql != "ROLLBACK") return Status::Error(kDamagedText);
  auto w = db_->writer();
  if (!w.ok()) return w.status();
  Conn& c = *w.value();
  auto st = prepare(c, sql);
  if (!st.ok()) return st.status();
  if (auto b = bind(c, st.value(), params); !b.ok()) return b;
  auto t0 = std::chrono::steady_clock::now();
  int rc;
  // Rows a statement returns are stepped through and ignored.
  while ((rc = sqlite3_step(st.value())) == SQLITE_ROW) {
  }
  std::int64_t changes = rc == SQLITE_DONE ? sqlite3_changes64(c.handle) : 0;
  // The insert id is taken only when rows changed; it comes from the shared writer connection.
  if (rc == SQLITE_DONE && changes > 0) last_insert_id_ = sqlite3_last_insert_rowid(c.handle);
  std::string error = rc == SQLITE_DONE ? "" : errmsg(c.handle);
  db_->log_statement(st.value(), ms_since(t0), changes, error);
  sqlite3_reset(st.value());
  if (!error.empty()) return db_->failure(rc, error);
  return changes;
}

// on_row gets one Row bound to the live statement; its text views hold only within that call.
Status Session::query(std::string_view sql, const std::vector<Value>& params,
                      const std::function<void(const Row&)>& on_row) {
  Conn& c = current();
  auto st = prepare(c, sql);
  if (!st.ok()) return st.status();
  if (auto b = bind(c, st.value(), params); !b.ok()) return b;
  auto t0 = std::chrono::steady_clock::now();
  std::int64_t rows = 0;
  int rc;
  Row row(st.value());
  while ((rc = sqlite3_step(st.value())) == SQLITE_ROW) {
    on_row(row);
    ++rows;
  }
  std::string error = rc == SQLITE_DONE ? "" : errmsg(c.handle);
  db_->log_statement(st.value(), ms_since(t0), rows, error);
  sqlite3_reset(st.value());
  if (!error.empty()) return db_->failure(rc, error);
  return Status::Ok();
}

Status Session::transaction(const std::function<Status()>& work) {
  // `work` must not call transaction() again, because write_mu_ stays held throughout. The Reset
  // guard clears the flag on every return path.
  std::lock_guard<std::mutex> writer(db_->write_mu_);
  in_transaction_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_transaction_};
  // IMMEDIATE takes the write lock at BEGIN, so rows loaded inside `work` cannot change in another
  // process before COMMIT.
  if (auto b = exec("BEGIN IMMEDIATE"); !b.ok()) return b.status();
  Status s = work();
  if (s.ok()) {
    // A failed COMMIT falls through to the rollback like a failed `work`.
    auto c = exec("COMMIT");
    if (c.ok()) return Status::Ok();
    s = c.status();
  }
  (void)exec("ROLLBACK");
  // The writer connection is shared: it must never be left inside this
  // transaction for the next session to write into.
  if (!sqlite3_get_autocommit(db_->writer_->handle))
    sqlite3_exec(db_->writer_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
  return s;
}

}  // namespace pelmora::db
