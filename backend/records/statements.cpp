/*
 * Builds and runs the SQL for the three record tables: single and batched inserts, updates that
 * rewrite every column, soft deletes, lookups, per-row walks, and lists written straight into JSON
 * text. Most statements keep to rows whose deleted_at is NULL. The invoice-number search,
 * each_invoice_in and the product-category join also read deleted rows. Writes return the
 * affected-row count from Session::exec, so callers can tell a row that vanished from one that was
 * written. InvoiceRange collects a WHERE suffix and its parameters, holding the parameter texts
 * itself. Its where() and params() go together to list_invoices, count_invoices or
 * each_invoice_in.
 */
#include "records/statements.h"

#include <algorithm>

#include "base/json_text.h"
#include "records/time_text.h"

namespace pelmora::records {
namespace {

// The table name in backticks, as every statement here spells it.
std::string quoted(Table t) { return std::string("`") + table_name(t) + "`"; }

// How one column after the common ones reaches the page.
enum class Kind { Text, Unsigned, Real, Flag, Document };
// column is the SQL column read and key the JSON name written; kind picks the encoding in
// list_json.
struct Field {
  const char* column;
  const char* key;
  Kind kind;
};

void append_time(std::string& out, const db::Row& r, int col) {
  // A NULL time becomes JSON null; other stored text is rewritten as a quoted RFC 3339 string.
  if (r.is_null(col)) {
    out += "null";
    return;
  }
  out.push_back('"');
  timetext::append_stored_as_rfc3339(out, r.text(col));
  out.push_back('"');
}

// The one list builder: the common fields, then `fields` in order, each row
// an object, the stored document spliced in as is.
Result<RawJson> list_json(db::Session& s, Table t, const std::vector<Field>& fields, std::string_view where,
                          const std::vector<db::Value>& params, std::string_view tail = {}) {
  // Columns 0 to 2 are id, created_at and updated_at, so the extra fields start at index 3,
  // matching col below.
  std::string sql = "SELECT id, created_at, updated_at";
  for (auto& f : fields) sql += std::string(", ") + f.column;
  sql += " FROM " + quoted(t) + " WHERE " + quoted(t) + ".`deleted_at` IS NULL";
  // where is appended directly after the deleted_at condition, so it must begin with " AND"; an
  // empty where lists every live row.
  sql += where;
  sql += " ORDER BY id";
  // tail comes after ORDER BY id, so it can only add clauses such as LIMIT and OFFSET.
  sql += tail;
  RawJson out;
  out.text = "[";
  auto st = s.query(sql, params, [&](const db::Row& r) {
    // The text is just "[" until the first row is written, so every row but the first is preceded
    // by a comma.
    if (out.text.size() > 1) out.text.push_back(',');
    out.text += "{\"ID\":";
    out.text += std::to_string(r.integer(0));
    out.text += ",\"CreatedAt\":";
    append_time(out.text, r, 1);
    out.text += ",\"UpdatedAt\":";
    append_time(out.text, r, 2);
    // DeletedAt is always null because the query returns only live rows.
    out.text += ",\"DeletedAt\":null";
    int col = 3;
    for (auto& f : fields) {
      out.text += ",\"";
      out.text += f.key;
      out.text += "\":";
      switch (f.kind) {
        case Kind::Text: json::append_string(out.text, r.text(col)); break;
        // The signed value read is printed as its unsigned 64-bit reinterpretation.
        case Kind::Unsigned: out.text += std::to_string(static_cast<std::uint64_t>(r.integer(col))); break;
        case Kind::Real: json::append_number(out.text, r.real(col)); break;
        case Kind::Flag: out.text += r.integer(col) != 0 ? "true" : "false"; break;
        case Kind::Document:
          // A NULL or empty document becomes null; any other text is copied as stored, so it must
          // already be JSON for the list to parse.
          if (r.is_null(col) || r.text(col).empty()) out.text += "null";
          else out.text += r.text(col);
          break;
      }
      ++col;
    }
    out.text.push_back('}');
  });
  // On a failure the partial text is discarded and only the status returned.
  if (!st.ok()) return st;
  out.text.push_back(']');
  return out;
}

// Gives the first column of the last row read, or 0 when the query yields no row.
Result<std::int64_t> one_integer(db::Session& s, const std::string& sql, const std::vector<db::Value>& params) {
  std::int64_t n = 0;
  Status st = s.query(sql, params, [&](const db::Row& r) { n = r.integer(0); });
  if (!st.ok()) return st;
  return n;
}

// An empty document becomes the column default, so one statement serves both.
constexpr const char* kDocument = "coalesce(?, '{}')";

}  // namespace

// Every enumerator has a case; the trailing return covers only a value outside the enum.
const char* table_name(Table t) {
  switch (t) {
    case Table::Categories: return "categories";
    case Table::Products: return "products";
    case Table::Invoices: return "invoices";
  }
  return "";
}

// An empty text binds NULL; inserts wrap it in kDocument's coalesce and store '{}', but updates
// bind it directly, so an update with empty data stores NULL.
db::Value doc_value(const RawJson& d) {
  if (d.text.empty()) return nullptr;
  return std::string_view(d.text);
}

// A NULL created_at binds NULL; any other binds a view of text, so the Created must outlive the
// statement.
db::Value Created::value() const {
  if (is_null) return nullptr;
  return std::string_view(text);
}

// ---- lookups -----------------------------------------------------------------------------

Result<std::optional<std::uint64_t>> id_by_name(db::Session& s, Table t, std::string_view name) {
  // Empty when no live row has exactly this name; with several, ORDER BY id LIMIT 1 picks the
  // lowest ID.
  std::optional<std::uint64_t> id;
  std::string sql = "SELECT `id` FROM " + quoted(t) + " WHERE name = ? AND " + quoted(t) +
                    ".`deleted_at` IS NULL ORDER BY " + quoted(t) + ".`id` LIMIT 1";
  Status st = s.query(sql, {name}, [&](const db::Row& r) { id = static_cast<std::uint64_t>(r.integer(0)); });
  if (!st.ok()) return st;
  return id;
}

// Counts live rows with exactly this name, compared with the column's default binary collation, so
// case matters.
Result<std::int64_t> count_named(db::Session& s, Table t, std::string_view name) {
  return one_integer(
      s, "SELECT count(*) FROM " + quoted(t) + " WHERE name = ? AND " + quoted(t) + ".`deleted_at` IS NULL", {name});
}

// A row is tested once against the OR, so it counts once even when a and b are equal.
Result<std::int64_t> count_named_either(db::Session& s, Table t, std::string_view a, std::string_view b) {
  return one_integer(
      s,
      "SELECT count(*) FROM " + quoted(t) + " WHERE (name = ? OR name = ?) AND " + quoted(t) + ".`deleted_at` IS NULL",
      {a, b});
}

// At most one row matches; a NULL created_at is kept as is_null rather than as empty text, so an
// update writes NULL back.
Result<std::optional<Created>> live_created(db::Session& s, Table t, Id id) {
  std::optional<Created> found;
  std::string sql = "SELECT created_at FROM " + quoted(t) + " WHERE id = ? AND " + quoted(t) +
                    ".`deleted_at` IS NULL ORDER BY " + quoted(t) + ".`id` LIMIT 1";
  auto st = s.query(sql, {static_cast<std::int64_t>(id.value)}, [&](const db::Row& r) {
    found.emplace();
    found->is_null = r.is_null(0);
    found->text = std::string(r.text(0));
  });
  if (!st.ok()) return st;
  return found;
}

// The same lookup as live_created, for products only, also reading the name in the one query.
Result<std::optional<CreatedAndName>> live_product_created_and_name(db::Session& s, Id id) {
  std::optional<CreatedAndName> found;
  Status st = s.query(
      "SELECT `created_at`, `name` FROM `products` WHERE `products`.`id` = ? "
      "AND `products`.`deleted_at` IS NULL ORDER BY `products`.`id` LIMIT 1",
      {static_cast<std::int64_t>(id.value)}, [&](const db::Row& r) {
        found.emplace();
        found->created.is_null = r.is_null(0);
        found->created.text = std::string(r.text(0));
        found->name = std::string(r.text(1));
      });
  if (!st.ok()) return st;
  return found;
}

// Calls fn in ID order for each live row; the table must have a name column, as categories and
// products do.
Status each_live_name(db::Session& s, Table t, const std::function<void(std::uint64_t, std::string_view)>& fn) {
  return s.query("SELECT id, name FROM " + quoted(t) + " WHERE " + quoted(t) + ".`deleted_at` IS NULL ORDER BY id", {},
                 [&](const db::Row& r) { fn(static_cast<std::uint64_t>(r.integer(0)), r.text(1)); });
}

// Walks live categories in ID order, passing name and description only.
Status each_live_category(db::Session& s, const std::function<void(std::string_view, std::string_view)>& fn) {
  return s.query("SELECT name, description FROM `categories` WHERE `categories`.`deleted_at` IS NULL ORDER BY id", {},
                 [&](const db::Row& r) { fn(r.text(0), r.text(1)); });
}

// Reads live products in ID order, the row's columns 0 to 4 filling the fields in the SELECT's
// order.
Status each_live_product(db::Session& s, const std::function<void(const ProductRow&)>& fn) {
  return s.query(
      "SELECT id, name, description, category_id, data FROM `products` WHERE `products`.`deleted_at` IS NULL "
      "ORDER BY id",
      {}, [&](const db::Row& r) {
        ProductRow p;
        p.id = static_cast<std::uint64_t>(r.integer(0));
        p.name = r.text(1);
        p.description = r.text(2);
        p.category_id = static_cast<std::uint64_t>(r.integer(3));
        p.data = r.text(4);
        fn(p);
      });
}

// ---- writes ------------------------------------------------------------------------------

Result<std::int64_t> insert_category(db::Session& s, std::string_view now, std::string_view name,
                                     std::string_view description, db::Value data) {
  // now is bound twice, for created_at and updated_at, and deleted_at is written NULL outright.
  return s.exec(std::string("INSERT INTO `categories` (`created_at`,`updated_at`,`deleted_at`,`name`,`description`,"
                            "`data`) VALUES (?,?,NULL,?,?,") +
                    kDocument + ")",
                {now, now, name, description, data});
}

Status insert_categories(db::Session& s, std::string_view now, const std::vector<NewCategory>& rows, size_t batch) {
  // One multi-row INSERT per batch; e.g. 250 rows with batch 100 run three statements of 100, 100
  // and 50 rows.
  for (size_t start = 0; start < rows.size(); start += batch) {
    size_t n = std::min(batch, rows.size() - start);
    std::string sql =
        "INSERT INTO `categories` (`created_at`,`updated_at`,`deleted_at`,`name`,`description`,`data`) VALUES ";
    // Five placeholders per row, matching the five values pushed per row below.
    for (size_t i = 0; i < n; ++i) sql += i ? ",(?,?,NULL,?,?,?)" : "(?,?,NULL,?,?,?)";
    std::vector<db::Value> params;
    params.reserve(n * 5);
    for (size_t i = start; i < start + n; ++i) {
      params.emplace_back(now);
      params.emplace_back(now);
      params.emplace_back(std::string_view(rows[i].name));
      params.emplace_back(std::string_view(rows[i].description));
      // Every new category gets '{}' as its document, whatever the row holds.
      params.emplace_back(std::string_view("{}"));
    }
    auto r = s.exec(sql, params);
    if (!r.ok()) return r.status();
  }
  return Status::Ok();
}

Result<std::int64_t> update_category(db::Session& s, Id id, const Created& created, std::string_view now,
                                     std::string_view name, std::string_view description, db::Value data) {
  // created_at is written back from the caller's earlier read, and deleted_at IS NULL makes a row
  // deleted meanwhile affect 0 rows.
  return s.exec(
      "UPDATE `categories` SET `created_at`=?,`updated_at`=?,`deleted_at`=NULL,`name`=?,`description`=?,`data`=? "
      "WHERE `categories`.`deleted_at` IS NULL AND `id` = ?",
      {created.value(), now, name, description, data, static_cast<std::int64_t>(id.value)});
}

Result<std::int64_t> insert_product(db::Session& s, std::string_view now, std::string_view name,
                                    std::string_view description, std::int64_t category_id, db::Value data) {
  return s.exec(std::string("INSERT INTO `products` (`created_at`,`updated_at`,`deleted_at`,`name`,`description`,"
                            "`category_id`,`data`) VALUES (?,?,NULL,?,?,?,") +
                    kDocument + ")",
                {now, now, name, description, category_id, data});
}

// params is reused across batches through clear(), and each row's document goes through kDocument,
// so an empty one is stored as '{}'; six values are bound per row.
Status insert_products(db::Session& s, std::string_view now, const std::vector<NewProduct>& rows, size_t batch) {
  std::vector<db::Value> params;
  for (size_t start = 0; start < rows.size(); start += batch) {
    size_t n = std::min(batch, rows.size() - start);
    std::string sql =
        "INSERT INTO `products` (`created_at`,`updated_at`,`deleted_at`,`name`,`description`,`category_id`,`data`) "
        "VALUES ";
    for (size_t i = 0; i < n; ++i) {
      if (i) sql.push_back(',');
      sql += std::string("(?,?,NULL,?,?,?,") + kDocument + ")";
    }
    params.clear();
    params.reserve(n * 6);
    for (size_t i = start; i < start + n; ++i) {
      params.emplace_back(now);
      params.emplace_back(now);
      params.emplace_back(rows[i].name);
      params.emplace_back(rows[i].description);
      params.emplace_back(rows[i].category_id);
      params.emplace_back(rows[i].data.empty() ? db::Value(nullptr) : db::Value(rows[i].data));
    }
    auto r = s.exec(sql, params);
    if (!r.ok()) return r.status();
  }
  return Status::Ok();
}

Result<std::int64_t> update_product(db::Session& s, Id id, const Created& created, std::string_view now,
                                    std::string_view name, std::string_view description, std::int64_t category_id,
                                    db::Value data) {
  // Same shape as update_category, with category_id bound between description and data.
  return s.exec(
      "UPDATE `products` SET `created_at`=?,`updated_at`=?,`deleted_at`=NULL,`name`=?,`description`=?,"
      "`category_id`=?,`data`=? WHERE `products`.`deleted_at` IS NULL AND `id` = ?",
      {created.value(), now, name, description, category_id, data, static_cast<std::int64_t>(id.value)});
}

Result<std::int64_t> insert_invoice(db::Session& s, std::string_view now, std::string_view customer_name,
                                    std::string_view customer_address, double total_cost, bool paid, db::Value data) {
  // paid is stored as 1 or 0, matching the literal conditions InvoiceRange::paid writes.
  return s.exec(std::string("INSERT INTO `invoices` (`created_at`,`updated_at`,`deleted_at`,`customer_name`,"
                            "`customer_address`,`total_cost`,`paid`,`data`) VALUES (?,?,NULL,?,?,?,?,") +
                    kDocument + ")",
                {now, now, customer_name, customer_address, total_cost, static_cast<std::int64_t>(paid ? 1 : 0), data});
}

Result<std::int64_t> update_invoice(db::Session& s, Id id, const Created& created, std::string_view now,
                                    std::string_view customer_name, std::string_view customer_address,
                                    double total_cost, bool paid, db::Value data) {
  // Rewrites the listed columns only; version, state, table_no and issued_number are left for
  // keep_beside to set.
  return s.exec(
      "UPDATE `invoices` SET `created_at`=?,`updated_at`=?,`deleted_at`=NULL,`customer_name`=?,"
      "`customer_address`=?,`total_cost`=?,`paid`=?,`data`=? WHERE `invoices`.`deleted_at` IS NULL AND `id` = ?",
      {created.value(), now, customer_name, customer_address, total_cost, static_cast<std::int64_t>(paid ? 1 : 0), data,
       static_cast<std::int64_t>(id.value)});
}

Result<std::int64_t> soft_delete(db::Session& s, Table t, Id id, std::string_view now) {
  // deleted_at IS NULL makes deleting an already deleted row affect 0 rows, so its first deletion
  // time is kept.
  return s.exec("UPDATE " + quoted(t) + " SET `deleted_at`=? WHERE " + quoted(t) + ".`id` = ? AND " + quoted(t) +
                    ".`deleted_at` IS NULL",
                {now, static_cast<std::int64_t>(id.value)});
}

// ---- lists as JSON -----------------------------------------------------------------------

Result<RawJson> list_categories(db::Session& s) {
  // No condition and no parameters: every live category, in ID order.
  return list_json(
      s, Table::Categories,
      {{"name", "Name", Kind::Text}, {"description", "Description", Kind::Text}, {"data", "Data", Kind::Document}}, {},
      {});
}

Result<RawJson> list_products(db::Session& s) {
  return list_json(s, Table::Products,
                   {{"name", "Name", Kind::Text},
                    {"description", "Description", Kind::Text},
                    {"category_id", "CategoryID", Kind::Unsigned},
                    {"data", "Data", Kind::Document}},
                   {}, {});
}

Result<RawJson> list_invoices(db::Session& s, std::string_view where, const std::vector<db::Value>& params,
                              std::string_view tail) {
  // The six keys after the common ones appear in this order in each invoice object, Version last.
  return list_json(s, Table::Invoices,
                   {{"customer_name", "CustomerName", Kind::Text},
                    {"customer_address", "CustomerAddress", Kind::Text},
                    {"total_cost", "TotalCost", Kind::Real},
                    {"paid", "Paid", Kind::Flag},
                    {"data", "Data", Kind::Document},
                    {"version", "Version", Kind::Unsigned}},
                   where, params, tail);
}

// Takes the same where and params as list_invoices, so a page's total counts exactly the rows its
// range selects.
Result<std::int64_t> count_invoices(db::Session& s, std::string_view where, const std::vector<db::Value>& params) {
  std::string sql = "SELECT count(*) FROM `invoices` WHERE `invoices`.`deleted_at` IS NULL";
  sql += where;
  return one_integer(s, sql, params);
}

// The unfiltered count of live invoices.
Result<std::int64_t> count_live_invoices(db::Session& s) {
  return one_integer(s, "SELECT count(*) FROM `invoices` WHERE `invoices`.`deleted_at` IS NULL", {});
}

// ?1 is bound once and used twice: the first length(prefix) characters must equal the prefix, e.g.
// prefix "INV-" matches "INV-12" but not "INV12"; deleted rows are searched too.
Status each_invoice_number_with_prefix(db::Session& s, std::string_view prefix,
                                       const std::function<void(std::string_view)>& fn) {
  // Rows whose document is not JSON are skipped rather than failing the
  // search; the prefix is compared as plain text, never as a pattern.
  return s.query(
      "SELECT number FROM (SELECT CAST(json_extract(`data`, '$.invoice_number') AS text) AS number "
      "FROM `invoices` WHERE json_valid(`data`)) WHERE substr(number, 1, length(?1)) = ?1",
      {prefix}, [&](const db::Row& r) { fn(r.text(0)); });
}

// Reads deleted invoices as well, marking them through deleted_at; WHERE 1 lets range.where()
// begin with " AND".
Status each_invoice_in(db::Session& s, const InvoiceRange& range, const std::function<void(const InvoiceRow&)>& fn) {
  std::string sql =
      "SELECT id, created_at, deleted_at, total_cost, paid, customer_name, data, "
      "coalesce(state IN ('cancelled','merged'), 0) FROM `invoices` WHERE 1";
  sql += range.where();
  sql += " ORDER BY id";
  return s.query(sql, range.params(), [&](const db::Row& r) {
    InvoiceRow b;
    b.id = r.integer(0);
    b.created_at = r.text(1);
    b.deleted = !r.is_null(2);
    b.total_cost = r.real(3);
    b.paid = r.integer(4) != 0;
    b.customer_name = r.text(5);
    // A NULL document is passed as the text null.
    b.data = r.is_null(6) ? std::string_view("null") : r.text(6);
    // coalesce turns the comparison on a NULL state into 0, so only a state of cancelled or merged
    // sets closed_unsold.
    b.closed_unsold = r.integer(7) != 0;
    fn(b);
  });
}

Status each_product_category_name(db::Session& s,
                                  const std::function<void(std::int64_t product_id, std::string_view name)>& fn) {
  // LEFT JOIN keeps products without a category, and the callback then skips them; deleted rows of
  // either table are not filtered out.
  return s.query("SELECT p.id, c.name FROM `products` p LEFT JOIN `categories` c ON c.id = p.category_id", {},
                 [&](const db::Row& r) {
                   if (!r.is_null(1)) fn(r.integer(0), r.text(1));
                 });
}

// The condition is literal SQL with no parameter.
void InvoiceRange::paid(bool paid) { where_ += paid ? " AND paid = 1" : " AND paid = 0"; }

void InvoiceRange::at_or_after(timetext::Instant t) { bound(t, true); }

void InvoiceRange::before(timetext::Instant t) { bound(t, false); }

// Three days: more than any two zone offsets can differ by, with room for a
// daylight-saving change between the bound and the row.
constexpr std::int64_t kWindowMargin = 3 * 86400LL * 1'000'000'000LL;

void InvoiceRange::bound(timetext::Instant t, bool lower) {
  // Rows written under the same offset as the bound's local form compare as
  // text (same shape, so text order is time order); any other row, say one
  // written before a daylight-saving change, is compared as an instant.
  // Each bound first gets a plain text comparison with a day three days
  // beyond it, which drops the rows of other days (nearly all of a year's)
  // at the cost of one comparison each; only the rows near the bound pay for
  // the exact test. It keeps every row the exact test accepts: a stored time
  // begins with its own local date, no zone offset moves it by two days, and
  // a date alone sorts before every time of that date.
  const char* op = lower ? ">=" : "<";
  // The local date three days before a lower bound or after an upper one; an empty result adds no
  // text prefilter.
  std::string day = timetext::local_day_text(lower ? t - kWindowMargin : t + kWindowMargin);
  if (!day.empty()) {
    where_ += std::string(" AND created_at ") + op + " ?";
    texts_.push_back(std::move(day));
    params_.emplace_back(std::string_view(texts_.back()));
  }
  // Three parameters per bound follow in order: the local offset text, compared with the last six
  // characters of created_at; the local time text; and the instant.
  where_ += std::string(" AND (CASE WHEN substr(created_at, -6) = ? THEN created_at ") + op +
            " ? ELSE instant(created_at) " + op + " ? END)";
  texts_.push_back(timetext::local_offset_text(t));
  params_.emplace_back(std::string_view(texts_.back()));
  texts_.push_back(timetext::to_local_text(t));
  params_.emplace_back(std::string_view(texts_.back()));
  // The bound itself, compared with instant(created_at) for rows whose stored offset differs.
  params_.emplace_back(t);
}

}  // namespace pelmora::records
