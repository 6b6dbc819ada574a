/*
 * Builds the report JSON for a day range. bills() parses both bounds and reads every invoice in
 * that range, deleted ones included, into StoredBill values with figures worked out from each
 * stored document. categories() maps product IDs to category names. Each public report feeds these
 * into a report builder and dumps the JSON it returns.
 */
#include "reports/report_services.h"

#include "records/statements.h"
#include "records/time_text.h"

namespace pelmora {
namespace {

constexpr std::int64_t kDay = 86400LL * 1'000'000'000LL;

Result<RawJson> as_raw(const Result<std::vector<reports::StoredBill>>& bills,
                       nlohmann::json (*make)(const std::vector<reports::StoredBill>&)) {
  if (!bills.ok()) return bills.status();
  // With the replace handler, invalid UTF-8 in stored text is replaced instead of making dump
  // throw.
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
  // One day past the last bound, so the last day counts whole: a `to` at midnight of 31 July reads
  // up to midnight of 1 August.
  range.before(*end + kDay);
  auto session = db_->session();
  if (!session.ok()) return session.status();
  std::vector<reports::StoredBill> out;
  std::string rfc;
  auto st = records::each_invoice_in(session.value(), range, [&](const records::InvoiceRow& r) {
    reports::StoredBill b;
    b.id = r.id;
    // The row's texts live only until the callback returns, so one buffer is reused and copied
    // into each bill.
    rfc.clear();
    timetext::append_stored_as_rfc3339(rfc, r.created_at);
    b.created_at = rfc;
    // The day stays empty when the stored time does not parse or lies outside four-digit years.
    if (auto t = timetext::parse_stored(r.created_at)) b.day = timetext::local_day_text(*t);
    // A cancelled or merged bill sold nothing: it counts with the deleted ones.
    b.deleted = r.deleted || r.closed_unsold;
    // A total that cannot be read as paise counts as 0.
    b.stored_total = reports::to_paise(r.total_cost).value_or(0);
    b.paid = r.paid;
    b.customer = std::string(r.customer_name);
    b.figures = reports::bill_figures(r.data);
    out.push_back(std::move(b));
  });
  if (!st.ok()) return st;
  return out;
}

Result<reports::CategoryOf> ReportsCollection::categories() {
  auto session = db_->session();
  if (!session.ok()) return session.status();
  reports::CategoryOf out;
  auto st = records::each_product_category_name(session.value(), [&](std::int64_t product, std::string_view name) {
    // Keys are the decimal text of the product ID.
    out[std::to_string(product)] = std::string(name);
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
  // Each read opens its own session; the first failure is returned.
  auto c = categories();
  if (!c.ok()) return c.status();
  return RawJson{
      reports::sales_summary(b.value(), c.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace pelmora
