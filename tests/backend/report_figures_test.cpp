// A bill taken apart into the reports' figures: the paisa rounding, the rate
// rows and the bill's own total, against hand-worked cases. The tax block
// cases are shared with the page's suite, which must give the same figures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "records/bill_figures.h"
#include "records/money.h"
#include "test_support.h"

using namespace pelmora::reports;
using nlohmann::json;

// Each case rounds the double's exact binary value. 0.125 and 0.375 are exact ties and go away
// from zero, to 13 and 38. 1.005 and 2.675 are stored just below their halves and drop to 100 and
// 267. 0.1 + 0.2 lands just above 0.3 and gives 30.
TEST(ReportMoney, PaiseRoundTheExactBinaryValueWithTiesAwayFromZero) {
  struct Case {
    double rupees;
    Paise paise;
  };
  const Case cases[] = {
      {0.125, 13},      {-0.125, -13},
      {0.375, 38},      {1.005, 100},
      {2.675, 267},     {-2.675, -267},
      {0.005, 1},       {0.0049999, 0},
      {0, 0},           {-0.0, 0},
      {183.6, 18360},   {404.65, 40465},
      {0.1 + 0.2, 30},  {1e12 + 0.5, 100000000000050},
      {-321.6, -32160}, {57.599999999999994, 5760},
  };
  for (const auto& c : cases) EXPECT_EQ(to_paise(c.rupees), c.paise) << c.rupees;
  // Not-a-number and infinity give no paise value.
  EXPECT_FALSE(to_paise(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(to_paise(std::numeric_limits<double>::infinity()));
}

TEST(ReportMoney, TextsOfAmountsAndRates) {
  const std::pair<Paise, const char*> amounts[] = {
      {0, "0.00"}, {5, "0.05"}, {-13, "-0.13"}, {123450, "1234.50"}, {-100, "-1.00"}};
  for (const auto& [p, text] : amounts) EXPECT_EQ(paise_text(p), text);
  // Rates pass through rate_key first, so 2.5 + 2.5 prints as 5 and 0.1 as 0.1, with no trailing
  // zeros.
  const std::pair<double, const char*> rates[] = {{0, "0"},       {5, "5"},     {2.5 + 2.5, "5"}, {12, "12"},
                                                  {0.25, "0.25"}, {0.1, "0.1"}, {28, "28"},       {1.05, "1.05"}};
  for (const auto& [r, text] : rates) EXPECT_EQ(rate_text(rate_key(r)), text) << r;
}

TEST(ReportBillFigures, SharedTaxBlockCases) {
  json fixture =
      json::parse(pelmora::testing::read_file(std::string(PELMORA_TEST_FIXTURES) + "/reports/tax-block.json"));
  ASSERT_GT(fixture["cases"].size(), 0u);
  for (const auto& c : fixture["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // The case's document is dumped back to text, so bill_figures reads nlohmann's spelling of it,
    // not the fixture's.
    BillFigures bill = bill_figures(c["data"].dump());
    EXPECT_TRUE(bill.readable);
    EXPECT_EQ(bill.total, c["total"].get<Paise>());
    json rows = json::array();
    for (const auto& r : rate_figures(bill))
      rows.push_back(
          {{"rate", rate_text(r.rate)}, {"taxable", r.taxable}, {"cgst", r.cgst}, {"sgst", r.sgst}, {"igst", r.igst}});
    EXPECT_EQ(rows, c["rates"]);
  }
}

TEST(ReportBillFigures, PartsAndRoundingMakeUpTheBillsTotal) {
  struct Case {
    const char* name;
    const char* data;
    Paise total, discount, rounding;
  };
  // In the first case, 84 at 5 % is 8400 taxable plus 210 CGST and 210 SGST, 8820 in all, and the
  // 500-rupee discount is cut to those 8820. In the second, the tax parts 12.5 and 37.5 round to
  // 13 and 38 each, so the parts sum to 2102. The lines themselves come to 5.25 and 15.75, which
  // is 2100, so rounding is -2.
  const Case cases[] = {
      {"a discount above the bill takes off only what there is",
       R"({"items":[{"price":84,"discount":0,"quantity":1,"cgst":2.5,"sgst":2.5,"service_charge":0}],
           "discountAmount":500})",
       0, 8820, 0},
      {"tied halves: each tax part rounds up, the line does not",
       R"({"items":[{"price":5,"discount":0,"quantity":1,"cgst":2.5,"sgst":2.5,"service_charge":0},
                    {"price":5,"discount":0,"quantity":3,"cgst":2.5,"sgst":2.5,"service_charge":0}]})",
       2100, 0, -2},
      {"charges that are not numbers count as 0",
       R"({"items":[],"deliveryCharges":"30","packingCharges":null,"discountAmount":true})", 0, 0, 0},
      {"no document at all", "null", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BillFigures b = bill_figures(c.data);
    ASSERT_TRUE(b.readable);
    EXPECT_EQ(b.total, c.total);
    EXPECT_EQ(b.discount, c.discount);
    EXPECT_EQ(b.rounding, c.rounding);
    // The total must equal its parts: each line's taxable, taxes and service, plus delivery and
    // packing, minus the discount, plus rounding.
    Paise parts = b.delivery + b.packing - b.discount + b.rounding;
    for (const auto& l : b.lines) parts += l.taxable + l.cgst + l.sgst + l.igst + l.service;
    EXPECT_EQ(parts, b.total);
  }
}

TEST(ReportBillFigures, DocumentsThatCannotBeReadAreMarked) {
  // A price given as text, as an object or in hex spelling makes the whole bill unreadable, with
  // no lines and a zero total. Bill-level charges that are not numbers only count as 0.
  const char* unreadable[] = {
      "{not json",
      R"({"items":[{"price":"abc","quantity":1,"cgst":0,"sgst":0,"discount":0,"service_charge":0}]})",
      R"({"items":[{"price":{"x":1},"quantity":1}]})",
      R"({"items":[{"price":"0x10","quantity":1}]})",
  };
  for (const char* d : unreadable) {
    BillFigures b = bill_figures(d);
    EXPECT_FALSE(b.readable) << d;
    EXPECT_TRUE(b.lines.empty()) << d;
    EXPECT_EQ(b.total, 0) << d;
  }
}

// The figures read only the bill's own keys and its lines' keys, one pass
// over the text: the same names deeper down, repeated keys and lines that
// are not objects must count as they do when the document is read whole.
TEST(ReportBillFigures, OnlyTheBillsOwnKeysCount) {
  struct Case {
    const char* name;
    const char* data;
    size_t lines;
    Paise total, discount;
    const char* invoice_number;
  };
  // In the first case only the outer line's 10 × 1 counts, giving 1000. In the second, the last
  // items list and its last price give 30 × 2 = 6000, and the last discountAmount is text, so 0.
  // In the third, the five entries make five lines, and the one object gives 100 plus 250
  // delivery.
  const Case cases[] = {
      {"names of the bill's keys inside other values",
       R"({"customer":{"discountAmount":50,"invoice_number":"X","items":[{"price":99,"quantity":9}]},
           "items":[{"price":10,"quantity":1,"options":{"price":500,"quantity":3},"tags":[{"cgst":9}]}],
           "invoice_number":"INV-1"})",
       1, 1000, 0, "INV-1"},
      {"a key written twice counts with its last value",
       R"({"items":[{"price":10,"quantity":1}],"discountAmount":5,"invoice_number":7,
           "items":[{"price":20,"quantity":2,"price":30}],"discountAmount":"5","invoice_number":"INV-2"})",
       1, 6000, 0, "INV-2"},
      {"items that are not objects are empty lines",
       R"({"items":[null,5,"x",[1,{"price":7}],{"price":1,"quantity":1}],"deliveryCharges":2.5})", 5, 350, 0, ""},
      {"items that are not a list have no lines", R"({"items":{"0":{"price":10,"quantity":1}},"invoice_number":12.5})",
       0, 0, 0, "12.5"},
      {"an empty object", "{}", 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BillFigures b = bill_figures(c.data);
    ASSERT_TRUE(b.readable);
    EXPECT_EQ(b.lines.size(), c.lines);
    EXPECT_EQ(b.total, c.total);
    EXPECT_EQ(b.discount, c.discount);
    EXPECT_EQ(b.invoice_number, c.invoice_number);
  }
  // A number, a string, an array, text after the object and broken text are all refused. The
  // top-level JSON null in the earlier test is read as an empty bill.
  for (const char* d : {"5", "\"null\"", "[]", "[{\"items\":[]}]", "true", "{} x", "", "{\"items\":[}"}) {
    BillFigures b = bill_figures(d);
    EXPECT_FALSE(b.readable) << d;
    EXPECT_TRUE(b.lines.empty()) << d;
  }
}

TEST(ReportBillFigures, LineTextsAndChoices) {
  BillFigures b = bill_figures(
      R"({"invoice_number":"INV-7","paymentType":null,"orderType":"delivery",
          "items":[{"id":4,"name":"चाय","title":"Cup","hsn":"0902","price":10,"quantity":2,"cgst":2.5,"sgst":2.5,
                    "discount":1,"service_charge":0}]})");
  ASSERT_EQ(b.lines.size(), 1u);
  EXPECT_EQ(b.invoice_number, "INV-7");
  // A null paymentType reads as empty text. The line's name comes from "name" rather than "title",
  // and the numeric id becomes the text "4".
  EXPECT_EQ(b.payment_type, "");
  EXPECT_EQ(b.order_type, "delivery");
  const LineFigures& l = b.lines[0];
  EXPECT_EQ(l.product_id, "4");
  EXPECT_EQ(l.name, "चाय");
  EXPECT_EQ(l.hsn, "0902");
  // Price 10 × 2 gives 2000 gross. The discount of 1 counts per unit, 200 in all, leaving 1800
  // taxable. 2.5 % of that is 45 for each tax, so the amount is 1890, and the 5 % rate is held as
  // 500.
  EXPECT_EQ(l.rate, 500);
  EXPECT_EQ(l.gross, 2000);
  EXPECT_EQ(l.taxable, 1800);
  EXPECT_EQ(l.cgst, 45);
  EXPECT_EQ(l.sgst, 45);
  EXPECT_EQ(l.amount, 1890);
}
