// The reports over the stored bills of a range: the tax summary by rate and
// by HSN code, the day-end figures and the sales by item, category and day.
// Every amount is in paise; every report adds up to the bills' stored totals,
// and what a bill's stored total differs from its own arithmetic (bills
// stored by older versions) is shown as a row of its own.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/bill_figures.h"

namespace pelmora::reports {

struct StoredBill {
  std::int64_t id = 0;
  std::string created_at;  // RFC 3339, as the page gets it
  std::string day;         // local date "YYYY-MM-DD" of created_at
  bool deleted = false;
  Paise stored_total = 0;  // TotalCost
  bool paid = false;
  std::string customer;
  BillFigures figures;
};

// Product ID (as text) -> category name, for the sales by category.
using CategoryOf = std::map<std::string, std::string>;

nlohmann::json tax_summary(const std::vector<StoredBill>& bills);
nlohmann::json day_end(const std::vector<StoredBill>& bills);
nlohmann::json sales_summary(const std::vector<StoredBill>& bills, const CategoryOf& category_of);

}  // namespace pelmora::reports
