#include "reports/report_services.h"

#include "records/statements.h"
#include "records/time_text.h"

namespace pelmora {
namespace {

constexpr std::int64_t kDay = 86400LL * 1'000'000'000LL;

Result<RawJson> as_raw(const Result<std::vector<reports::StoredBill>>& bills,
                       nlohmann::json (*make)(const std::vector<reports::StoredBill>&)) {
  if (!bills.ok()) return bills.status();
  return RawJson{make(bills.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace

Result<std::vector<reports::StoredBill>> ReportsCollection::bills(const std::string& from, const std::string& to) {
  auto start = timetext::parse_rfc3339(from);
  auto end = timetext::parse_rfc3339(to);
  if (!start || !end) return Status::Error("The report's dates could not be read; pick the range again.");
  // Read the way ListInvoices reads it, deleted bills included.
  records::InvoiceRange range;
  range.at_or_after(*start);
  range.before(*end + kDay);
  std::string sql = "SELECT id, created_at, deleted_at, total_cost, paid, customer_name, data FROM `invoices` WHERE 1";
  sql += range.where();
  sql += " ORDER BY id";
  auto session = db_->session();
  if (!session.ok()) return session.status();
  std::vector<reports::StoredBill> out;
  std::string rfc;
  auto st = session.value().query(sql, range.params(), [&](const db::Row& r) {
    reports::StoredBill b;
    b.id = r.integer(0);
    std::string_view created = r.text(1);
    rfc.clear();
    timetext::append_stored_as_rfc3339(rfc, created);
    b.created_at = rfc;
    if (auto t = timetext::parse_stored(created)) b.day = timetext::local_day_text(*t);
    b.deleted = !r.is_null(2);
    b.stored_total = reports::to_paise(r.real(3)).value_or(0);
    b.paid = r.integer(4) != 0;
    b.customer = std::string(r.text(5));
    b.figures = reports::bill_figures(r.is_null(6) ? std::string_view("null") : r.text(6));
    out.push_back(std::move(b));
  });
  if (!st.ok()) return st;
  return out;
}

Result<reports::CategoryOf> ReportsCollection::categories() {
  auto session = db_->session();
  if (!session.ok()) return session.status();
  reports::CategoryOf out;
  // Deleted products and categories still name what was sold under them.
  auto st =
      session.value().query("SELECT p.id, c.name FROM `products` p LEFT JOIN `categories` c ON c.id = p.category_id",
                            {}, [&](const db::Row& r) {
                              if (!r.is_null(1)) out[std::to_string(r.integer(0))] = std::string(r.text(1));
                            });
  if (!st.ok()) return st;
  return out;
}

Result<RawJson> ReportsCollection::TaxSummary(const std::string& from, const std::string& to) {
  return as_raw(bills(from, to), reports::tax_summary);
}

Result<RawJson> ReportsCollection::DayEnd(const std::string& from, const std::string& to) {
  return as_raw(bills(from, to), reports::day_end);
}

Result<RawJson> ReportsCollection::SalesSummary(const std::string& from, const std::string& to) {
  auto b = bills(from, to);
  if (!b.ok()) return b.status();
  auto c = categories();
  if (!c.ok()) return c.status();
  return RawJson{
      reports::sales_summary(b.value(), c.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace pelmora
