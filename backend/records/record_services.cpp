#include "records/record_services.h"

#include <algorithm>
#include <optional>

#include "app/json_text.h"
#include "app/log.h"
#include "records/time_text.h"

namespace pelmora {
namespace {

const char* kNotFound = "record not found";

// A document as stored: the page's text byte for byte; an empty document is
// NULL (an insert leaves it out so the column default applies).
db::Value doc_value(const RawJson& d) {
  if (d.text.empty()) return nullptr;
  return std::string_view(d.text);
}

void append_common(std::string& out, const db::Row& r) {
  out += "{\"ID\":";
  out += std::to_string(r.integer(0));
  out += ",\"CreatedAt\":";
  if (r.is_null(1)) {
    out += "null";
  } else {
    out.push_back('"');
    timetext::append_stored_as_rfc3339(out, r.text(1));
    out.push_back('"');
  }
  out += ",\"UpdatedAt\":";
  if (r.is_null(2)) {
    out += "null";
  } else {
    out.push_back('"');
    timetext::append_stored_as_rfc3339(out, r.text(2));
    out.push_back('"');
  }
  out += ",\"DeletedAt\":null";
}

void append_data(std::string& out, const db::Row& r, int col) {
  out += ",\"Data\":";
  if (r.is_null(col) || r.text(col).empty()) out += "null";
  else out += r.text(col);
}

// Runs `fn` with a session, turning a pool failure into the call's failure.
template <class Fn>
auto with_session(db::Database& d, Fn fn) -> decltype(fn(std::declval<db::Session&>())) {
  auto s = d.session();
  if (!s.ok()) return s.status();
  return fn(s.value());
}

// The live row's id and created_at, or a not-found failure.
struct Found {
  std::string created_at;
  bool created_null = true;
};

Result<Found> lookup(db::Session& s, const char* table, Id id) {
  std::optional<Found> found;
  std::string sql = std::string("SELECT created_at FROM `") + table + "` WHERE id = ? AND `" + table +
                    "`.`deleted_at` IS NULL ORDER BY `" + table + "`.`id` LIMIT 1";
  auto st = s.query(sql, {static_cast<std::int64_t>(id.value)}, [&](const db::Row& r) {
    found.emplace();
    found->created_null = r.is_null(0);
    found->created_at = std::string(r.text(0));
  });
  if (!st.ok()) return st;
  if (!found) return Status::Error(kNotFound);
  return *found;
}

db::Value created_value(const Found& f) {
  if (f.created_null) return nullptr;
  return std::string_view(f.created_at);
}

// Three days: more than any two zone offsets can differ by, with room for a
// daylight-saving change between the bound and the row.
constexpr std::int64_t kWindowMargin = 3 * 86400LL * 1'000'000'000LL;

// "YYYY-MM-DD", the local date of `t` as stored times begin with it; empty
// when that date is not in the four-digit years, where text order would no
// longer be time order.
std::string local_day_text(timetext::Instant t) {
  std::string s = timetext::to_local_text(t);
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return {};
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return {};
  s.resize(10);
  return s;
}

Result<std::int64_t> expect_row(Result<std::int64_t> r) {
  if (r.ok() && r.value() == 0) return Status::Error(kNotFound);  // deleted meanwhile
  return r;
}

}  // namespace

Result<RawJson> ModelsCollection::ListCategories() {
  return with_session(*db_, [](db::Session& s) -> Result<RawJson> {
    RawJson out;
    out.text = "[";
    auto st = s.query(
        "SELECT id, created_at, updated_at, name, description, data FROM `categories` "
        "WHERE `categories`.`deleted_at` IS NULL ORDER BY id",
        {}, [&](const db::Row& r) {
          if (out.text.size() > 1) out.text.push_back(',');
          append_common(out.text, r);
          out.text += ",\"Name\":";
          json::append_string(out.text, r.text(3));
          out.text += ",\"Description\":";
          json::append_string(out.text, r.text(4));
          append_data(out.text, r, 5);
          out.text.push_back('}');
        });
    if (!st.ok()) return st;
    out.text.push_back(']');
    return out;
  });
}

Status ModelsCollection::CreateCategory(const std::string& name, const std::string& description, const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    std::string now = timetext::now_local_text();
    Result<std::int64_t> r =
        data.text.empty()
            ? s.exec(
                  "INSERT INTO `categories` (`created_at`,`updated_at`,`deleted_at`,`name`,`description`) "
                  "VALUES (?,?,NULL,?,?)",
                  {std::string_view(now), std::string_view(now), std::string_view(name), std::string_view(description)})
            : s.exec(
                  "INSERT INTO `categories` (`created_at`,`updated_at`,`deleted_at`,`name`,`description`,`data`) "
                  "VALUES (?,?,NULL,?,?,?)",
                  {std::string_view(now), std::string_view(now), std::string_view(name), std::string_view(description),
                   doc_value(data)});
    return r.ok() ? Status::Ok() : r.status();
  });
}

Status ModelsCollection::UpdateCategory(Id id, const std::string& name, const std::string& description,
                                        const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    auto f = lookup(s, "categories", id);
    if (!f.ok()) return f.status();
    std::string now = timetext::now_local_text();
    auto r = expect_row(s.exec(
        "UPDATE `categories` SET `created_at`=?,`updated_at`=?,`deleted_at`=NULL,`name`=?,`description`=?,`data`=? "
        "WHERE `categories`.`deleted_at` IS NULL AND `id` = ?",
        {created_value(f.value()), std::string_view(now), std::string_view(name), std::string_view(description),
         doc_value(data), static_cast<std::int64_t>(id.value)}));
    return r.ok() ? Status::Ok() : r.status();
  });
}

Status ModelsCollection::soft_delete(const char* table, Id id) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    auto f = lookup(s, table, id);
    if (!f.ok()) return f.status();
    std::string now = timetext::now_local_text();
    auto r = expect_row(s.exec(std::string("UPDATE `") + table + "` SET `deleted_at`=? WHERE `" + table +
                                   "`.`id` = ? AND `" + table + "`.`deleted_at` IS NULL",
                               {std::string_view(now), static_cast<std::int64_t>(id.value)}));
    return r.ok() ? Status::Ok() : r.status();
  });
}

Status ModelsCollection::DeleteCategory(Id id) { return soft_delete("categories", id); }

Result<RawJson> ModelsCollection::ListProducts() {
  return with_session(*db_, [](db::Session& s) -> Result<RawJson> {
    RawJson out;
    out.text = "[";
    auto st = s.query(
        "SELECT id, created_at, updated_at, name, description, category_id, data FROM `products` "
        "WHERE `products`.`deleted_at` IS NULL ORDER BY id",
        {}, [&](const db::Row& r) {
          if (out.text.size() > 1) out.text.push_back(',');
          append_common(out.text, r);
          out.text += ",\"Name\":";
          json::append_string(out.text, r.text(3));
          out.text += ",\"Description\":";
          json::append_string(out.text, r.text(4));
          out.text += ",\"CategoryID\":";
          out.text += std::to_string(static_cast<std::uint64_t>(r.integer(5)));
          append_data(out.text, r, 6);
          out.text.push_back('}');
        });
    if (!st.ok()) return st;
    out.text.push_back(']');
    return out;
  });
}

Status ModelsCollection::CreateProduct(const std::string& name, const std::string& description, Id category_id,
                                       const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    std::string now = timetext::now_local_text();
    auto cat = static_cast<std::int64_t>(category_id.value);
    Result<std::int64_t> r =
        data.text.empty()
            ? s.exec(
                  "INSERT INTO `products` (`created_at`,`updated_at`,`deleted_at`,`name`,`description`,`category_id`) "
                  "VALUES (?,?,NULL,?,?,?)",
                  {std::string_view(now), std::string_view(now), std::string_view(name), std::string_view(description),
                   cat})
            : s.exec(
                  "INSERT INTO `products` "
                  "(`created_at`,`updated_at`,`deleted_at`,`name`,`description`,`category_id`,`data`) "
                  "VALUES (?,?,NULL,?,?,?,?)",
                  {std::string_view(now), std::string_view(now), std::string_view(name), std::string_view(description),
                   cat, doc_value(data)});
    return r.ok() ? Status::Ok() : r.status();
  });
}

Status ModelsCollection::UpdateProduct(Id id, const std::string& name, const std::string& description, Id category_id,
                                       const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    if (id.value == 0) {
      std::optional<std::int64_t> found;
      auto st = s.query(
          "SELECT id FROM `products` WHERE name = ? AND `products`.`deleted_at` IS NULL ORDER BY `products`.`id` "
          "LIMIT 1",
          {std::string_view(name)}, [&](const db::Row& r) { found = r.integer(0); });
      if (!st.ok()) {
        logging::out_line("CreateProduct ERROR . " + st.message());
        return Status::Ok();
      }
      if (!found) return Status::Ok();
      id.value = static_cast<std::uint64_t>(*found);
    }
    auto f = lookup(s, "products", id);
    if (!f.ok()) return f.status();
    std::string now = timetext::now_local_text();
    auto r = expect_row(
        s.exec("UPDATE `products` SET `created_at`=?,`updated_at`=?,`deleted_at`=NULL,`name`=?,`description`=?,"
               "`category_id`=?,`data`=? WHERE `products`.`deleted_at` IS NULL AND `id` = ?",
               {created_value(f.value()), std::string_view(now), std::string_view(name), std::string_view(description),
                static_cast<std::int64_t>(category_id.value), doc_value(data), static_cast<std::int64_t>(id.value)}));
    return r.ok() ? Status::Ok() : r.status();
  });
}

Status ModelsCollection::DeleteProduct(Id id) { return soft_delete("products", id); }

Result<RawJson> ModelsCollection::ListInvoices(const std::string& paid, const std::string& from,
                                               const std::string& to) {
  // Rows written under the same offset as the bound's local form compare as
  // text (same shape, so text order is time order); any other row, say one
  // written before a daylight-saving change, is compared as an instant.
  std::string sql =
      "SELECT id, created_at, updated_at, customer_name, customer_address, total_cost, paid, data "
      "FROM `invoices` WHERE `invoices`.`deleted_at` IS NULL";
  std::vector<db::Value> params;
  if (paid == "true") sql += " AND paid = 1";
  else if (paid == "false") sql += " AND paid = 0";
  std::string from_text, from_off, to_text, to_off, from_day, to_day;
  // Each bound first gets a plain text comparison with a day three days
  // beyond it, which drops the rows of other days (nearly all of a year's)
  // at the cost of one comparison each; only the rows near the bound pay for
  // the exact test. It keeps every row the exact test accepts: a stored time
  // begins with its own local date, no zone offset moves it by two days, and
  // a date alone sorts before every time of that date.
  if (!from.empty()) {
    if (auto t = timetext::parse_rfc3339(from)) {
      from_text = timetext::to_local_text(*t);
      from_off = timetext::local_offset_text(*t);
      from_day = local_day_text(*t - kWindowMargin);
      if (!from_day.empty()) {
        sql += " AND created_at >= ?";
        params.emplace_back(std::string_view(from_day));
      }
      sql += " AND (CASE WHEN substr(created_at, -6) = ? THEN created_at >= ? ELSE instant(created_at) >= ? END)";
      params.insert(params.end(), {std::string_view(from_off), std::string_view(from_text), *t});
    }
  }
  if (!to.empty()) {
    if (auto t = timetext::parse_rfc3339(to)) {
      std::int64_t end = *t + 86400LL * 1'000'000'000LL;
      to_text = timetext::to_local_text(end);
      to_off = timetext::local_offset_text(end);
      to_day = local_day_text(end + kWindowMargin);
      if (!to_day.empty()) {
        sql += " AND created_at < ?";
        params.emplace_back(std::string_view(to_day));
      }
      sql += " AND (CASE WHEN substr(created_at, -6) = ? THEN created_at < ? ELSE instant(created_at) < ? END)";
      params.insert(params.end(), {std::string_view(to_off), std::string_view(to_text), end});
    }
  }
  sql += " ORDER BY id";
  return with_session(*db_, [&](db::Session& s) -> Result<RawJson> {
    RawJson out;
    out.text = "[";
    auto st = s.query(sql, params, [&](const db::Row& r) {
      if (out.text.size() > 1) out.text.push_back(',');
      append_common(out.text, r);
      out.text += ",\"CustomerName\":";
      json::append_string(out.text, r.text(3));
      out.text += ",\"CustomerAddress\":";
      json::append_string(out.text, r.text(4));
      out.text += ",\"TotalCost\":";
      json::append_number(out.text, r.real(5));
      out.text += r.integer(6) != 0 ? ",\"Paid\":true" : ",\"Paid\":false";
      append_data(out.text, r, 7);
      out.text.push_back('}');
    });
    if (!st.ok()) return st;
    out.text.push_back(']');
    return out;
  });
}

Result<std::int64_t> ModelsCollection::CountInvoices() {
  auto s = db_->session();
  if (!s.ok()) return 0;
  std::int64_t n = 0;
  auto st = s.value().query("SELECT count(*) FROM `invoices` WHERE `invoices`.`deleted_at` IS NULL", {},
                            [&](const db::Row& r) { n = r.integer(0); });
  if (!st.ok() && db_->damaged()) return st;  // a damaged file must not read as empty
  return st.ok() ? n : 0;
}

Result<std::int64_t> ModelsCollection::HighestInvoiceNumber(const std::string& prefix) {
  auto s = db_->session();
  if (!s.ok()) return 0;
  std::int64_t highest = 0;
  // Rows whose document is not JSON are skipped rather than failing the
  // search; the prefix is compared as plain text, never as a pattern.
  auto st = s.value().query(
      "SELECT number FROM (SELECT CAST(json_extract(`data`, '$.invoice_number') AS text) AS number "
      "FROM `invoices` WHERE json_valid(`data`)) WHERE substr(number, 1, length(?1)) = ?1",
      {std::string_view(prefix)}, [&](const db::Row& r) {
        std::string_view rest = r.text(0).substr(prefix.size());
        if (rest.empty() || rest.size() > 18) return;
        std::int64_t n = 0;
        for (char c : rest) {
          if (c < '0' || c > '9') return;
          n = n * 10 + (c - '0');
        }
        highest = std::max(highest, n);
      });
  if (!st.ok() && db_->damaged()) return st;  // or the next bill would reuse a number
  return st.ok() ? highest : 0;
}

Status ModelsCollection::CreateInvoice(const std::string& customer_name, const std::string& customer_address,
                                       double total_cost, bool paid, const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    std::string now = timetext::now_local_text();
    std::int64_t p = paid ? 1 : 0;
    Result<std::int64_t> r = data.text.empty()
                                 ? s.exec(
                                       "INSERT INTO `invoices` (`created_at`,`updated_at`,`deleted_at`,`customer_name`,"
                                       "`customer_address`,`total_cost`,`paid`) VALUES (?,?,NULL,?,?,?,?)",
                                       {std::string_view(now), std::string_view(now), std::string_view(customer_name),
                                        std::string_view(customer_address), total_cost, p})
                                 : s.exec(
                                       "INSERT INTO `invoices` (`created_at`,`updated_at`,`deleted_at`,`customer_name`,"
                                       "`customer_address`,`total_cost`,`paid`,`data`) VALUES (?,?,NULL,?,?,?,?,?)",
                                       {std::string_view(now), std::string_view(now), std::string_view(customer_name),
                                        std::string_view(customer_address), total_cost, p, doc_value(data)});
    return r.ok() ? Status::Ok() : r.status();
  });
}

Status ModelsCollection::UpdateInvoice(Id id, const std::string& customer_name, const std::string& customer_address,
                                       double total_cost, bool paid, const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    auto f = lookup(s, "invoices", id);
    if (!f.ok()) return f.status();
    std::string now = timetext::now_local_text();
    auto r = expect_row(s.exec(
        "UPDATE `invoices` SET `created_at`=?,`updated_at`=?,`deleted_at`=NULL,`customer_name`=?,"
        "`customer_address`=?,`total_cost`=?,`paid`=?,`data`=? WHERE `invoices`.`deleted_at` IS NULL AND `id` = ?",
        {created_value(f.value()), std::string_view(now), std::string_view(customer_name),
         std::string_view(customer_address), total_cost, static_cast<std::int64_t>(paid ? 1 : 0), doc_value(data),
         static_cast<std::int64_t>(id.value)}));
    return r.ok() ? Status::Ok() : r.status();
  });
}

Status ModelsCollection::DeleteInvoice(Id id) { return soft_delete("invoices", id); }

}  // namespace pelmora
