// ReportsCollection: the tax summary, the day-end figures and the sales of a
// range, worked out from the stored bill documents. The range is read the
// way ListInvoices reads it (created_at at or after `from`, before `to` plus
// 24 hours, RFC 3339 bounds); deleted bills in it are counted apart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/bridge_types.h"
#include "base/status.h"
#include "records/database.h"
#include "reports/summaries.h"

namespace pelmora {

class ReportsCollection {
 public:
  explicit ReportsCollection(std::shared_ptr<db::Database> db) : db_(std::move(db)) {}

  Result<RawJson> TaxSummary(const std::string& from, const std::string& to);
  Result<RawJson> DayEnd(const std::string& from, const std::string& to);
  Result<RawJson> SalesSummary(const std::string& from, const std::string& to);

  // Every bill of the range, deleted ones included, in ID order: one query.
  Result<std::vector<reports::StoredBill>> bills(const std::string& from, const std::string& to);

 private:
  Result<reports::CategoryOf> categories();
  std::shared_ptr<db::Database> db_;
};

}  // namespace pelmora
