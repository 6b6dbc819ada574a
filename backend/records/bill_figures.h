// One stored bill taken apart into the figures the reports add up, each in
// paise and each rounded per line the way the bill's own arithmetic rounds:
// a line's taxable value, CGST, SGST and IGST are rounded separately, the
// line's amount is the rounded total the bill itself shows. What rounding
// leaves between the parts and the bill's total is kept as the bill's
// rounding, so that every figure of a report adds up to the bills' totals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/money.h"

namespace pelmora::reports {

struct LineFigures {
  std::string product_id;  // the line's `id` as written ("" when missing)
  std::string name;
  std::string title;
  std::string hsn;
  RateKey rate = 0;  // cgst + sgst + igst, hundredths of a percent
  double quantity = 0;
  Paise gross = 0;    // price x quantity, before the line's discount
  Paise taxable = 0;  // (price - discount) x quantity
  Paise cgst = 0;
  Paise sgst = 0;
  Paise igst = 0;
  Paise service = 0;  // the line's service charge (untaxed)
  Paise amount = 0;   // the line's total as the bill shows it
};

struct BillFigures {
  bool readable = false;  // false: the document or one of its amounts could not be read
  std::vector<LineFigures> lines;
  Paise delivery = 0;
  Paise packing = 0;
  Paise discount = 0;  // as far as it was taken off: a bill never goes below 0
  Paise rounding = 0;  // total - (parts above); a paisa or two at most
  Paise total = 0;     // the bill's total by its own arithmetic
  std::string invoice_number;
  std::string payment_type;  // "" when not set
  std::string order_type;    // "" when not set
};

// Figures of a bill document (the invoice's `Data` text).
BillFigures bill_figures(std::string_view data_json);

// Tax of the bill per rate, ascending: what the receipt's tax block prints
// and the tax summary adds up.
struct RateFigures {
  RateKey rate = 0;
  Paise taxable = 0;
  Paise cgst = 0;
  Paise sgst = 0;
  Paise igst = 0;
  Paise tax() const { return cgst + sgst + igst; }
};
std::vector<RateFigures> rate_figures(const BillFigures& bill);

}  // namespace pelmora::reports
