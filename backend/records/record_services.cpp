#include "records/record_services.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/spaces.h"
#include "platform/log.h"
#include "records/bill.h"
#include "records/bills_collection.h"
#include "records/numbering.h"
#include "records/statements.h"
#include "records/time_text.h"

namespace pelmora {
namespace {

const char* kNotFound = "record not found";

// Runs `fn` with a session, turning a pool failure into the call's failure.
template <class Fn>
auto with_session(db::Database& d, Fn fn) -> decltype(fn(std::declval<db::Session&>())) {
  auto s = d.session();
  if (!s.ok()) return s.status();
  return fn(s.value());
}

// The live row's created_at, or a not-found failure.
Result<records::Created> lookup(db::Session& s, records::Table table, Id id) {
  auto found = records::live_created(s, table, id);
  if (!found.ok()) return found.status();
  if (!found.value()) return Status::Error(kNotFound);
  return *found.value();
}

Status done(const Result<std::int64_t>& r) { return r.ok() ? Status::Ok() : r.status(); }

Result<std::int64_t> expect_row(Result<std::int64_t> r) {
  if (r.ok() && r.value() == 0) return Status::Error(kNotFound);  // deleted meanwhile
  return r;
}

// Why a category cannot be stored under `name`: none, or one live category
// other than `self` (0 for a new one) already bears it, compared trimmed and
// without case. Menus, bills and reports tell categories apart by name.
Status category_name_free(db::Session& s, std::string_view name, std::uint64_t self) {
  const std::string key = records::name_key(name);
  if (key.empty()) return Status::Error("A category needs a name.");
  std::string taken;
  auto st = records::each_live_name(s, records::Table::Categories, [&](std::uint64_t id, std::string_view other) {
    if (taken.empty() && id != self && records::name_key(other) == key) taken = text::trim_space(other);
  });
  if (!st.ok()) return st;
  if (!taken.empty()) return Status::Error("There is already a category named \"" + taken + "\"; use another name.");
  return Status::Ok();
}

// Why a product cannot be stored with this category and document. Category 0
// is none. A category deleted since the product was stored in it is kept on an
// update that leaves it (`stored_category`), so such a product stays editable.
Status product_fits(db::Session& s, std::uint64_t category_id, std::optional<std::uint64_t> stored_category,
                    const RawJson& data) {
  if (category_id != 0 && category_id != stored_category) {
    auto found = records::live_created(s, records::Table::Categories, Id{category_id});
    if (!found.ok()) return found.status();
    if (!found.value()) return Status::Error("The category chosen for this product does not exist; choose another.");
  }
  // The options' prices; a document that is not JSON is stored as it was sent.
  auto doc = nlohmann::json::parse(data.text, nullptr, false);
  if (doc.is_object() && doc.contains("items") && doc["items"].is_array()) {
    for (const auto& item : doc["items"]) {
      if (!item.is_object() || !item.contains("price")) continue;
      const auto& price = item["price"];
      if (price.is_number() && price.get<double>() < 0) {
        std::string title = item.contains("title") && item["title"].is_string() ? item["title"].get<std::string>() : "";
        return Status::Error(title.empty() ? std::string("A price cannot be below zero.")
                                           : "The price of \"" + title + "\" cannot be below zero.");
      }
    }
  }
  return Status::Ok();
}

}  // namespace

Result<RawJson> ModelsCollection::ListCategories() {
  return with_session(*db_, [](db::Session& s) { return records::list_categories(s); });
}

Status ModelsCollection::CreateCategory(const std::string& name, const std::string& description, const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    if (auto why = category_name_free(s, name, 0); !why.ok()) return why;
    std::string now = timetext::now_local_text();
    return done(records::insert_category(s, now, name, description, records::doc_value(data)));
  });
}

Status ModelsCollection::UpdateCategory(Id id, const std::string& name, const std::string& description,
                                        const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    auto f = lookup(s, records::Table::Categories, id);
    if (!f.ok()) return f.status();
    if (auto why = category_name_free(s, name, id.value); !why.ok()) return why;
    std::string now = timetext::now_local_text();
    return done(
        expect_row(records::update_category(s, id, f.value(), now, name, description, records::doc_value(data))));
  });
}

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
    if (auto why = product_fits(s, category_id.value, std::nullopt, data); !why.ok()) return why;
    std::string now = timetext::now_local_text();
    return done(records::insert_product(s, now, name, description, static_cast<std::int64_t>(category_id.value),
                                        records::doc_value(data)));
  });
}

Status ModelsCollection::UpdateProduct(Id id, const std::string& name, const std::string& description, Id category_id,
                                       const RawJson& data) {
  return with_session(*db_, [&](db::Session& s) -> Status {
    if (id.value == 0) {
      auto found = records::id_by_name(s, records::Table::Products, name);
      if (!found.ok()) {
        log_.out_line("CreateProduct ERROR . " + found.message());
        return Status::Ok();
      }
      if (!found.value()) return Status::Ok();
      id.value = *found.value();
    }
    auto f = lookup(s, records::Table::Products, id);
    if (!f.ok()) return f.status();
    auto stored_category = records::live_product_category(s, id);
    if (!stored_category.ok()) return stored_category.status();
    if (auto why = product_fits(s, category_id.value, stored_category.value(), data); !why.ok()) return why;
    std::string now = timetext::now_local_text();
    return done(
        expect_row(records::update_product(s, id, f.value(), now, name, description,
                                           static_cast<std::int64_t>(category_id.value), records::doc_value(data))));
  });
}

Status ModelsCollection::DeleteProduct(Id id) { return soft_delete(records::Table::Products, id); }

namespace {

// The condition of an invoice list: paid or due, and a range of local days
// (an empty bound sets no condition; one that is not a date is refused, as
// the reports refuse it).
Status fill_range(records::InvoiceRange& range, const std::string& paid, const std::string& from,
                  const std::string& to) {
  auto days = timetext::read_day_range(from, to, true);
  if (!days.ok()) return days.status();
  if (paid == "true") range.paid(true);
  else if (paid == "false") range.paid(false);
  if (days.value().from) range.at_or_after(*days.value().from);
  if (days.value().until) range.before(*days.value().until);
  return Status::Ok();
}

// The largest page the report asks for at once (its export reads the range
// in pages of this size).
constexpr std::uint64_t kMaxPage = 1000;

}  // namespace

Result<RawJson> ModelsCollection::ListInvoices(const std::string& paid, const std::string& from,
                                               const std::string& to) {
  records::InvoiceRange range;
  if (auto st = fill_range(range, paid, from, to); !st.ok()) return st;
  return with_session(*db_, [&](db::Session& s) { return records::list_invoices(s, range.where(), range.params()); });
}

Result<RawJson> ModelsCollection::ListInvoicesPage(const std::string& paid, const std::string& from,
                                                   const std::string& to, Id offset, Id limit) {
  if (limit.value == 0 || limit.value > kMaxPage)
    return Status::Error("A page of the invoice list holds 1 to " + std::to_string(kMaxPage) + " rows.");
  if (offset.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Status::Error("The page of the invoice list is out of range.");
  records::InvoiceRange range;
  if (auto st = fill_range(range, paid, from, to); !st.ok()) return st;
  return with_session(*db_, [&](db::Session& s) -> Result<RawJson> {
    // The count and the page are two reads: a bill saved between them is
    // in one and not the other, which the page's clamping takes in its stride
    // (Session::exec would run BEGIN on the shared writer connection, so
    // there is no read transaction to hold here).
    auto total = records::count_invoices(s, range.where(), range.params());
    if (!total.ok()) return total.status();
    std::vector<db::Value> params = range.params();
    params.emplace_back(static_cast<std::int64_t>(limit.value));
    params.emplace_back(static_cast<std::int64_t>(offset.value));
    auto rows = records::list_invoices(s, range.where(), params, " LIMIT ? OFFSET ?");
    if (!rows.ok()) return rows.status();
    return RawJson{"{\"total\":" + std::to_string(total.value()) + ",\"rows\":" + rows.value().text + "}"};
  });
}

Result<std::int64_t> ModelsCollection::CountInvoices() {
  auto s = db_->session();
  if (!s.ok()) return 0;
  auto n = records::count_live_invoices(s.value());
  if (!n.ok() && db_->damaged()) return n.status();  // a damaged file must not read as empty
  return n.ok() ? n.value() : 0;
}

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
  if (auto b = bills::decode(data.text.empty() ? "{}" : data.text); b.ok()) {
    if (b.value().had_state) state = bills::state_text(b.value().state);
    table = b.value().table_no;
    number = b.value().invoice_number;
  }
  auto r =
      s.exec("UPDATE `invoices` SET `version` = coalesce(`version`, 0) + 1, `state` = ?, `table_no` = ? WHERE `id` = ?",
             {state.empty() ? db::Value(nullptr) : db::Value(std::string_view(state)), std::string_view(table), id});
  if (!r.ok()) return r.status();
  return records::note_issued(s, number, id);
}

}  // namespace

Status ModelsCollection::CreateInvoice(const std::string& customer_name, const std::string& customer_address,
                                       double total_cost, bool paid, const RawJson& data) {
  if (Status st = bills::check_sent_bill(data.text.empty() ? "{}" : data.text, total_cost); !st.ok()) return st;
  return saved(with_session(*db_, [&](db::Session& s) -> Status {
    return s.transaction([&]() -> Status {
      std::string now = timetext::now_local_text();
      auto r =
          records::insert_invoice(s, now, customer_name, customer_address, total_cost, paid, records::doc_value(data));
      if (!r.ok()) return r.status();
      return keep_beside(s, s.last_insert_id(), data);
    });
  }));
}

Status ModelsCollection::UpdateInvoice(Id id, const std::string& customer_name, const std::string& customer_address,
                                       double total_cost, bool paid, const RawJson& data) {
  if (Status st = bills::check_sent_bill(data.text.empty() ? "{}" : data.text, total_cost); !st.ok()) return st;
  return saved(with_session(*db_, [&](db::Session& s) -> Status {
    return s.transaction([&]() -> Status {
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

Status ModelsCollection::DeleteInvoice(Id id) { return saved(soft_delete(records::Table::Invoices, id)); }

}  // namespace pelmora
