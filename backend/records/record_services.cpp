/*
 * Gives the caller create, list, update and soft-delete calls for categories, products and
 * invoices. Each call opens a session from the shared database and hands the SQL to the statement
 * helpers. Updates and deletes first read the live row's created_at, so a missing or deleted ID
 * fails with "record not found" before anything is written, and an update keeps the row's creation
 * time. Invoice creates and updates run in one transaction that also refreshes the version, state,
 * table and issued number kept beside the document. Every successful invoice write, delete
 * included, runs the bill-saved callback. Invoice lists take their filter from an InvoiceRange
 * built from the caller's paid text and day bounds.
 */
#include "records/record_services.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/json_text.h"
#include "base/log.h"
#include "records/bill.h"
#include "records/bills_collection.h"
#include "records/numbering.h"
#include "records/statements.h"
#include "records/time_text.h"

namespace pelmora {
namespace {

// Every failed lookup and every vanished row carries this text, which UpdateCategory's header
// names to callers.
const char* kNotFound = "record not found";

// Runs `fn` with a session, turning a pool failure into the call's failure.
template <class Fn>
auto with_session(db::Database& d, Fn fn) -> decltype(fn(std::declval<db::Session&>())) {
  // A failed session is returned as the lambda's return type, so fn must return Status or a Result
  // that can be built from a Status.
  auto s = d.session();
  if (!s.ok()) return s.status();
  return fn(s.value());
}

// The live row's created_at, or a not-found failure.
Result<records::Created> lookup(db::Session& s, records::Table table, Id id) {
  // An empty optional means no row with this ID and a NULL deleted_at, and becomes the not-found
  // status; a query error passes through unchanged.
  auto found = records::live_created(s, table, id);
  if (!found.ok()) return found.status();
  if (!found.value()) return Status::Error(kNotFound);
  return *found.value();
}

// Drops the affected-row count of a write and keeps only its success or failure.
Status done(const Result<std::int64_t>& r) { return r.ok() ? Status::Ok() : r.status(); }

Result<std::int64_t> expect_row(Result<std::int64_t> r) {
  // A zero count means the UPDATE's deleted_at IS NULL condition matched nothing after lookup had
  // seen the row; a nonzero count or an error passes through as is.
  if (r.ok() && r.value() == 0) return Status::Error(kNotFound);  // deleted meanwhile
  return r;
}

}  // namespace

Result<RawJson> ModelsCollection::ListCategories() {
  // A session failure and a query failure come back the same way, as the failed Result.
  return with_session(*db_, [](db::Session& s) { return records::list_categories(s); });
}

Status ModelsCollection::CreateCategory(const std::string& name, const std::string& description, const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    // insert_category binds this one value to both created_at and updated_at.
    std::string now = timetext::now_local_text();
    // An empty data text binds NULL, which the insert's coalesce stores as '{}'.
    return done(records::insert_category(s, now, name, description, records::doc_value(data)));
  });
}

Status ModelsCollection::UpdateCategory(Id id, const std::string& name, const std::string& description,
                                        const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    // update_category rewrites every column, so the stored created_at is read here and written
    // back unchanged.
    auto f = lookup(s, records::Table::Categories, id);
    if (!f.ok()) return f.status();
    std::string now = timetext::now_local_text();
    return done(
        expect_row(records::update_category(s, id, f.value(), now, name, description, records::doc_value(data))));
  });
}

// Shared by the three Delete methods: lookup turns an unknown or already deleted ID into "record
// not found", and expect_row covers a row deleted between the two statements.
Status ModelsCollection::soft_delete(records::Table table, Id id) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    auto f = lookup(s, table, id);
    if (!f.ok()) return f.status();
    std::string now = timetext::now_local_text();
    return done(expect_row(records::soft_delete(s, table, id, now)));
  });
}

Status ModelsCollection::DeleteCategory(Id id) { return soft_delete(records::Table::Categories, id); }

Result<RawJson> ModelsCollection::ListProducts() {
  return with_session(*db_, [](db::Session& s) { return records::list_products(s); });
}

Status ModelsCollection::CreateProduct(const std::string& name, const std::string& description, Id category_id,
                                       const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    std::string now = timetext::now_local_text();
    return done(records::insert_product(s, now, name, description, static_cast<std::int64_t>(category_id.value),
                                        records::doc_value(data)));
  });
}

Status ModelsCollection::UpdateProduct(Id id, const std::string& name, const std::string& description, Id category_id,
                                       const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    // ID 0 means "find by exact name among live products", taking the lowest ID; e.g. live rows
    // named "Tea" with IDs 4 and 9 select 4.
    if (id.value == 0) {
      auto found = records::id_by_name(s, records::Table::Products, name);
      // A failed name lookup is logged and returns Ok, the same result as a name with no match.
      if (!found.ok()) {
        log_.out_line("CreateProduct ERROR . " + found.message());
        return Status::Ok();
      }
      // No live product has that name: nothing is written.
      if (!found.value()) return Status::Ok();
      id.value = *found.value();
    }
    // From here on the path is the same as for a caller-given ID.
    auto f = lookup(s, records::Table::Products, id);
    if (!f.ok()) return f.status();
    std::string now = timetext::now_local_text();
    return done(
        expect_row(records::update_product(s, id, f.value(), now, name, description,
                                           static_cast<std::int64_t>(category_id.value), records::doc_value(data))));
  });
}

Status ModelsCollection::DeleteProduct(Id id) { return soft_delete(records::Table::Products, id); }

namespace {

// The condition of an invoice list: paid or due, and a range of local days
// (a bound that does not parse sets no condition).
void fill_range(records::InvoiceRange& range, const std::string& paid, const std::string& from, const std::string& to) {
  // paid adds a literal condition with no parameter, so params() holds only the bound values.
  if (paid == "true") range.paid(true);
  else if (paid == "false") range.paid(false);
  // The lower bound is the parsed instant itself, inclusive.
  if (!from.empty())
    if (auto t = timetext::parse_rfc3339(from)) range.at_or_after(*t);
  if (!to.empty())
    if (auto t = timetext::parse_rfc3339(to)) range.before(*t + 86400LL * 1'000'000'000LL);
}

// The largest page the report asks for at once (its export reads the range
// in pages of this size).
constexpr std::uint64_t kMaxPage = 1000;

}  // namespace

Result<RawJson> ModelsCollection::ListInvoices(const std::string& paid, const std::string& from,
                                               const std::string& to) {
  // params() views text the range holds, so the range stays alive until the lambda's query has
  // run.
  records::InvoiceRange range;
  fill_range(range, paid, from, to);
  return with_session(*db_, [&](db::Session& s) { return records::list_invoices(s, range.where(), range.params()); });
}

Result<RawJson> ModelsCollection::ListInvoicesPage(const std::string& paid, const std::string& from,
                                                   const std::string& to, Id offset, Id limit) {
  // limit must lie in 1 to kMaxPage; e.g. limit 0 or 1001 fails before any session is opened.
  if (limit.value == 0 || limit.value > kMaxPage)
    return Status::Error("A page of the invoice list holds 1 to " + std::to_string(kMaxPage) + " rows.");
  // offset is bound as a signed 64-bit integer, so a value above INT64_MAX is refused here.
  if (offset.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Status::Error("The page of the invoice list is out of range.");
  records::InvoiceRange range;
  fill_range(range, paid, from, to);
  return with_session(*db_, [&](db::Session& s) -> Result<RawJson> {
    // The count and the page are two reads: a bill saved between them is
    // in one and not the other, which the page's clamping takes in its stride
    // (Session::exec would run BEGIN on the shared writer connection, so
    // there is no read transaction to hold here).
    auto total = records::count_invoices(s, range.where(), range.params());
    if (!total.ok()) return total.status();
    // A copy of the range's parameters, so LIMIT and then OFFSET follow the WHERE values in the
    // order of the tail's placeholders.
    std::vector<db::Value> params = range.params();
    params.emplace_back(static_cast<std::int64_t>(limit.value));
    params.emplace_back(static_cast<std::int64_t>(offset.value));
    // The tail follows ORDER BY id, so pages keep ListInvoices' order; e.g. offset 2000 and limit
    // 1000 return rows 2001 to 3000 of the range.
    auto rows = records::list_invoices(s, range.where(), params, " LIMIT ? OFFSET ?");
    if (!rows.ok()) return rows.status();
    // rows is already JSON array text, so the object is built by concatenation without reparsing.
    return RawJson{"{\"total\":" + std::to_string(total.value()) + ",\"rows\":" + rows.value().text + "}"};
  });
}

// A session failure reads as 0 invoices, and so does a failed count unless the database reports
// itself damaged.
Result<std::int64_t> ModelsCollection::CountInvoices() {
  auto s = db_->session();
  if (!s.ok()) return 0;
  auto n = records::count_live_invoices(s.value());
  if (!n.ok() && db_->damaged()) return n.status();  // a damaged file must not read as empty
  return n.ok() ? n.value() : 0;
}

// A session failure gives 0, and a failed transaction gives 0 unless the database is damaged.
Result<std::int64_t> ModelsCollection::HighestInvoiceNumber(const std::string& prefix) {
  auto s = db_->session();
  if (!s.ok()) return 0;
  std::int64_t highest = 0;
  // One row of the counters (a prefix asked for the first time is looked
  // for among the stored bills once, and kept).
  Status st = s.value().transaction([&]() -> Status {
    auto h = records::series_highest(s.value(), prefix);
    if (!h.ok()) return h.status();
    highest = h.value();
    return Status::Ok();
  });
  if (!st.ok() && db_->damaged()) return st;  // or the next bill would reuse a number
  return st.ok() ? highest : 0;
}

namespace {

// What the older store methods keep beside the document: the state and
// table of a bill the bill service wrote, its number as issued, a new version.
Status keep_beside(db::Session& s, std::int64_t id, const RawJson& data) {
  std::string state, table, number;
  // A missing document decodes as an empty object; if decoding fails, state, table and number all
  // stay empty.
  if (auto b = bills::decode(data.text.empty() ? "{}" : data.text); b.ok()) {
    if (b.value().had_state) state = bills::state_text(b.value().state);
    table = b.value().table_no;
    number = b.value().invoice_number;
  }
  // The version rises by one on every create and update, NULL counting as 0, so a new row starts
  // at 1.
  auto r =
      s.exec("UPDATE `invoices` SET `version` = coalesce(`version`, 0) + 1, `state` = ?, `table_no` = ? WHERE `id` = ?",
             {state.empty() ? db::Value(nullptr) : db::Value(std::string_view(state)), std::string_view(table), id});
  if (!r.ok()) return r.status();
  // The issued number is noted within the caller's transaction, together with the invoice write.
  return records::note_issued(s, number, id);
}

}  // namespace

Status ModelsCollection::CreateInvoice(const std::string& customer_name, const std::string& customer_address,
                                       double total_cost, bool paid, const RawJson& data) {
  // The bill is checked against total_cost before any session opens, so a rejected bill writes
  // nothing and fires no callback.
  if (Status st = bills::check_sent_bill(data.text.empty() ? "{}" : data.text, total_cost); !st.ok()) return st;
  // saved() runs the bill-saved callback only when the whole transaction reports success.
  return saved(with_session(*db_, [&](db::Session& s) -> Status {
    return s.transaction([&]() -> Status {
      std::string now = timetext::now_local_text();
      auto r =
          records::insert_invoice(s, now, customer_name, customer_address, total_cost, paid, records::doc_value(data));
      if (!r.ok()) return r.status();
      // last_insert_id is read on the same session straight after the insert, before keep_beside
      // runs another statement.
      return keep_beside(s, s.last_insert_id(), data);
    });
  }));
}

Status ModelsCollection::UpdateInvoice(Id id, const std::string& customer_name, const std::string& customer_address,
                                       double total_cost, bool paid, const RawJson& data) {
  if (Status st = bills::check_sent_bill(data.text.empty() ? "{}" : data.text, total_cost); !st.ok()) return st;
  return saved(with_session(*db_, [&](db::Session& s) -> Status {
    return s.transaction([&]() -> Status {
      // For invoices the lookup runs inside the transaction, so reading created_at and updating
      // share it.
      auto f = lookup(s, records::Table::Invoices, id);
      if (!f.ok()) return f.status();
      std::string now = timetext::now_local_text();
      auto r = expect_row(records::update_invoice(s, id, f.value(), now, customer_name, customer_address, total_cost,
                                                  paid, records::doc_value(data)));
      if (!r.ok()) return r.status();
      return keep_beside(s, static_cast<std::int64_t>(id.value), data);
    });
  }));
}

// The callback fires only when a live row was actually marked deleted.
Status ModelsCollection::DeleteInvoice(Id id) { return saved(soft_delete(records::Table::Invoices, id)); }

}  // namespace pelmora
