// The reports over a hand-worked month of bills. Every expected figure below
// was worked out by hand from the menu and the bills listed in MonthOfBills;
// the comments show the sums. Amounts are paise.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/bill_figures.h"
#include "records/money.h"
#include "reports/report_services.h"
#include "test_support.h"
#include "zoned.h"

using namespace pelmora;
using namespace pelmora::testing;
using Json = nlohmann::json;

namespace {

// ---- the menu --------------------------------------------------------------------------------
// Dosa, coffee and paan share the 5 % rate under three HSN codes; water is
// exempt; the thali carries a service charge; the cake a discount per unit;
// paan's tax of 0.125 a line is an exact tie. Paan (id 99) is no product of
// the menu, as a line of a product deleted long ago would be.
struct Dish {
  int id;
  const char* name;
  const char* hsn;
  double price, discount, cgst, sgst, service;
};
const Dish kDosa{1, "Masala Dosa", "996331", 120, 0, 2.5, 2.5, 0};
const Dish kCoffee{2, "Filter Coffee", "0901", 40, 0, 2.5, 2.5, 0};
const Dish kWater{3, "Mineral Water", "2201", 20, 0, 0, 0, 0};
const Dish kCola{4, "Cold Drink", "2202", 45, 0, 14, 14, 0};
const Dish kThali{5, "Veg Thali", "996332", 250, 0, 6, 6, 10};
const Dish kCake{6, "Chocolate Cake", "1806", 85, 5, 9, 9, 0};
const Dish kPaan{99, "Sweet Paan", "2106", 5, 0, 2.5, 2.5, 0};

struct Line {
  Dish dish;
  int quantity;
};

struct Bill {
  const char* created;  // stored created_at
  std::vector<Line> lines;
  const char* payment;  // nullptr: null in the document
  const char* order;    // nullptr: null in the document
  bool paid;
  double delivery = 0, packing = 0, discount = 0;
  bool deleted = false;
  const char* customer = "";
};

Json line_json(const Line& l) {
  const Dish& d = l.dish;
  return {{"id", d.id},
          {"name", d.name},
          {"title", "Regular"},
          {"description", ""},
          {"hsn", d.hsn},
          {"cgst", d.cgst},
          {"sgst", d.sgst},
          {"service_charge", d.service},
          {"quantity", l.quantity},
          {"discount", d.discount},
          {"price", d.price}};
}

Json text_or_null(const char* s) { return s ? Json(s) : Json(nullptr); }

// The month: ids 1..20 in March 2026 (India), 21 and 22 just outside it.
// Bill totals by their own arithmetic, in paise:
//  1 29400  2 9760  3 29000  4 22000  5 525  6 25200  7 1575  8 16020  9 (deleted 57000)
// 10 12600 11 0 (discount above the bill)  12 12600 (stored 12500)  13 18360  14 2000
// 15 40465 16 (deleted 17280) 17 36800 18 6200 19 9440 20 4000
const std::vector<Bill>& month() {
  static const std::vector<Bill> bills = {
      {"2026-03-01 09:15:00+05:30", {{kDosa, 2}, {kCoffee, 1}}, "Cash", "dine-in", true},
      {"2026-03-01 12:30:00+05:30", {{kWater, 2}, {kCola, 1}}, "UPI", "pick-up", true},
      {"2026-03-01 13:05:00+05:30", {{kThali, 1}}, "Card", "dine-in", true},
      {"2026-03-01 20:40:00+05:30", {{kCake, 2}}, "Cash", "delivery", true, 30, 10, 8.8},
      {"2026-03-01 21:10:00+05:30", {{kPaan, 1}}, "Other", "online", false, 0, 0, 0, false, "Ravi"},
      {"2026-03-02 10:00:00+05:30", {{kDosa, 1}, {kCoffee, 3}}, "UPI", "dine-in", true},
      {"2026-03-02 11:20:00+05:30", {{kPaan, 3}}, "Cash", "pick-up", true},
      {"2026-03-02 14:45:00+05:30", {{kCola, 2}, {kWater, 1}}, "UPI", "delivery", false, 25, 0, 0, false, "Meena"},
      {"2026-03-02 19:30:00+05:30", {{kThali, 2}}, "Card", "dine-in", true, 0, 0, 0, true},
      {"2026-03-02 22:00:00+05:30", {{kDosa, 1}}, nullptr, nullptr, true},
      {"2026-03-03 08:00:00+05:30", {{kCoffee, 2}, {kCake, 1}}, "Cash", "dine-in", true, 0, 0, 500},
      {"2026-03-03 12:00:00+05:30", {{kDosa, 1}}, "Cash", "dine-in", true},
      // Opened two minutes before midnight and settled after it: the day it was opened.
      {"2026-03-03 23:58:30+05:30", {{kDosa, 1}, {kCola, 1}}, "UPI", "dine-in", false, 0, 0, 0, false, "Table 4"},
      {"2026-03-04 00:01:00+05:30", {{kWater, 1}}, "Cash", "pick-up", true},
      {"2026-03-04 13:00:00+05:30", {{kThali, 1}, {kCake, 1}, {kPaan, 1}}, "Card", "dine-in", true, 0, 15},
      {"2026-03-04 18:00:00+05:30", {{kCola, 3}}, "Cash", "dine-in", true, 0, 0, 0, true},
      {"2026-03-05 09:00:00+05:30", {{kDosa, 3}}, "UPI", "online", true, 0, 0, 10},
      {"2026-03-05 12:00:00+05:30", {{kCoffee, 1}, {kWater, 1}}, "Cash", "dine-in", true},
      {"2026-03-05 20:00:00+05:30", {{kCake, 1}}, "Wallet", "delivery", true},
      {"2026-03-05 21:00:00+05:30", {}, "Cash", "delivery", false, 40, 0, 0, false, "Suresh"},
      {"2026-02-28 23:59:59+05:30", {{kDosa, 1}}, "Cash", "dine-in", true},
      {"2026-04-01 00:00:00+05:30", {{kDosa, 1}}, "Cash", "dine-in", true},
  };
  return bills;
}

struct MonthOfBills : ::testing::Test {
  TestDb t;
  ReportsCollection reports{t.db};

  // The rows are written the way the record services store them, in one
  // transaction (a write each would take seconds on a busy disk).
  void SetUp() override {
    auto session = t.db->session();
    ASSERT_TRUE(session.ok()) << session.message();
    db::Session& s = session.value();
    // Stored totals, hand-worked (bill 12 was stored by an older version as 125).
    const std::vector<double> totals = {294, 97.6,  290, 220,    5.25,  252, 15.75, 160.2, 570, 126, 0,
                                        125, 183.6, 20,  404.65, 172.8, 368, 62,    94.4,  40,  126, 126};
    ASSERT_EQ(totals.size(), month().size());
    Status st = s.transaction([&]() -> Status {
      const char* now = "2026-03-06 10:00:00+05:30";
      for (const char* c : {"South Indian", "Beverages", "Desserts"}) {
        auto r = s.exec("INSERT INTO categories (created_at, name, description, data) VALUES (?, ?, '', '{}')",
                        {std::string_view(now), std::string_view(c)});
        if (!r.ok()) return r.status();
      }
      // Products 1..6 in menu order, under categories 1, 2, 2, 2, 1, 3.
      const std::vector<std::pair<Dish, int>> menu = {{kDosa, 1}, {kCoffee, 2}, {kWater, 2},
                                                      {kCola, 2}, {kThali, 1},  {kCake, 3}};
      for (const auto& [d, c] : menu) {
        auto r =
            s.exec("INSERT INTO products (created_at, name, description, category_id, data) VALUES (?, ?, '', ?, '{}')",
                   {std::string_view(now), std::string_view(d.name), std::int64_t{c}});
        if (!r.ok()) return r.status();
      }
      int n = 0;
      for (const Bill& b : month()) {
        ++n;
        Json data{{"customerNumber", "+91 "},
                  {"numberOfPersons", 1},
                  {"deliveryCharges", b.delivery},
                  {"packingCharges", b.packing},
                  {"discountAmount", b.discount},
                  {"assignTo", ""},
                  {"orderStatus", "Ready"},
                  {"orderType", text_or_null(b.order)},
                  {"paymentType", text_or_null(b.payment)},
                  {"tableNo", ""},
                  {"items", Json::array()},
                  {"note", ""},
                  {"kot", n},
                  {"invoice_number", "INV-" + std::to_string(n)}};
        for (const Line& l : b.lines) data["items"].push_back(line_json(l));
        std::string text = data.dump();
        db::Value deleted = b.deleted ? db::Value(std::string_view(now)) : db::Value(nullptr);
        auto r = s.exec(
            "INSERT INTO invoices (created_at, updated_at, deleted_at, customer_name, customer_address, total_cost, "
            "paid, data) VALUES (?, ?, ?, ?, '..', ?, ?, ?)",
            {std::string_view(b.created), std::string_view(b.created), deleted, std::string_view(b.customer),
             totals[n - 1], std::int64_t{b.paid ? 1 : 0}, std::string_view(text)});
        if (!r.ok()) return r.status();
      }
      return Status::Ok();
    });
    ASSERT_TRUE(st.ok()) << st.message();
  }

  Json call(Result<RawJson> r) {
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? Json::parse(r.value().text) : Json();
  }
  // The page's bounds of local days, as ISO texts: 1 March 00:00 in India is
  // 28 February 18:30 UTC.
  Json tax(const std::string& from, const std::string& to) { return call(reports.TaxSummary(from, to)); }
  Json day(const std::string& d) { return call(reports.DayEnd(d, d)); }
};

const std::string kMarch1 = "2026-02-28T18:30:00.000Z";
const std::string kMarch2 = "2026-03-01T18:30:00.000Z";
const std::string kMarch3 = "2026-03-02T18:30:00.000Z";
const std::string kMarch4 = "2026-03-03T18:30:00.000Z";
const std::string kMarch5 = "2026-03-04T18:30:00.000Z";
const std::string kMarch31 = "2026-03-30T18:30:00.000Z";

Json rate_row(const char* rate, long taxable, long cgst, long sgst, long igst) {
  return {{"rate", rate}, {"taxable", taxable}, {"cgst", cgst},
          {"sgst", sgst}, {"igst", igst},       {"tax", cgst + sgst + igst}};
}

}  // namespace

TEST_F(MonthOfBills, TaxSummaryByRateAddsUpToTheStoredTotals) {
  Json s = tax(kMarch1, kMarch31);
  EXPECT_EQ(s["bills"], 18);
  EXPECT_EQ(s["deleted"], Json({{"bills", 2}, {"amount", 57000 + 17280}}));
  // 0 %: water 2+1+1+1. 5 %: dosa 9, coffee 7, paan 5 (paan's CGST 13+38+13).
  // 12 %: two thalis. 18 %: five cakes at 80 taxable. 28 %: four cold drinks.
  Json rates = Json::array({rate_row("0", 10000, 0, 0, 0), rate_row("5", 138500, 3464, 3464, 0),
                            rate_row("12", 50000, 3000, 3000, 0), rate_row("18", 40000, 3600, 3600, 0),
                            rate_row("28", 18000, 2520, 2520, 0)});
  EXPECT_EQ(s["rates"], rates);
  EXPECT_EQ(s["totals"], Json({{"taxable", 256500}, {"cgst", 12584}, {"sgst", 12584}, {"igst", 0}, {"tax", 25168}}));
  EXPECT_EQ(s["service"], 2000);    // thali, bills 3 and 15
  EXPECT_EQ(s["delivery"], 9500);   // bills 4, 8, 20
  EXPECT_EQ(s["packing"], 2500);    // bills 4, 15
  EXPECT_EQ(s["discount"], 19720);  // 8.80 + 178.40 (all bill 11 could take) + 10
  EXPECT_EQ(s["rounding"], -3);     // paan's tied halves: bills 5, 7, 15
  EXPECT_EQ(s["computed"], 275945);
  EXPECT_EQ(s["stored"], 275845);
  EXPECT_EQ(s["difference"], -100);
  EXPECT_EQ(
      s["differing"],
      Json::array(
          {{{"id", 12}, {"invoiceNumber", "INV-12"}, {"stored", 12500}, {"computed", 12600}, {"readable", true}}}));
  // Every row is shown: parts plus rounding plus the difference are the stored totals.
  long parts = s["totals"]["taxable"].get<long>() + s["totals"]["tax"].get<long>() + s["service"].get<long>() +
               s["delivery"].get<long>() + s["packing"].get<long>() - s["discount"].get<long>() +
               s["rounding"].get<long>();
  EXPECT_EQ(parts + s["difference"].get<long>(), s["stored"].get<long>());
}

TEST_F(MonthOfBills, HsnSummaryKeepsCodesOfOneRateApart) {
  Json s = tax(kMarch1, kMarch31);
  auto row = [](const char* hsn, const char* desc, const char* rate, double qty, long taxable, long cgst, long sgst) {
    return Json{{"hsn", hsn},   {"description", desc}, {"rate", rate}, {"quantity", qty},   {"taxable", taxable},
                {"cgst", cgst}, {"sgst", sgst},        {"igst", 0},    {"tax", cgst + sgst}};
  };
  Json expected = Json::array({
      row("0901", "Filter Coffee", "5", 7, 28000, 700, 700),
      row("1806", "Chocolate Cake", "18", 5, 40000, 3600, 3600),
      row("2106", "Sweet Paan", "5", 5, 2500, 64, 64),
      row("2201", "Mineral Water", "0", 5, 10000, 0, 0),
      row("2202", "Cold Drink", "28", 4, 18000, 2520, 2520),
      row("996331", "Masala Dosa", "5", 9, 108000, 2700, 2700),
      row("996332", "Veg Thali", "12", 2, 50000, 3000, 3000),
  });
  ASSERT_EQ(s["hsn"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(s["hsn"][i], expected[i]) << "row " << i;
}

ZONED_TEST_F(MonthOfBills, RangeBoundsAreLocalDaysAndLeaveOutTheirNeighbours) {
  // 1 March alone: bills 1-5 (the bill one second before it is left out).
  Json first = tax(kMarch1, kMarch1);
  EXPECT_EQ(first["bills"], 5);
  EXPECT_EQ(first["stored"], 90685);
  // 3 March: the bill opened at 23:58:30 is the 3rd's, the one at 00:01 the 4th's.
  EXPECT_EQ(tax(kMarch3, kMarch3)["stored"], 0 + 12500 + 18360);
  EXPECT_EQ(tax(kMarch4, kMarch4)["stored"], 2000 + 40465);
}

ZONED_TEST_F(MonthOfBills, DayEndFiguresAcrossMidnight) {
  Json d = day(kMarch3);
  EXPECT_EQ(d["bills"], 3);
  EXPECT_EQ(d["gross"], 45000);      // 80 + 85, 120, 120 + 45
  EXPECT_EQ(d["discounts"], 18340);  // cake 5 a unit, bill 11's 178.40
  EXPECT_EQ(d["charges"], 0);
  EXPECT_EQ(d["tax"], 4300);
  EXPECT_EQ(d["rounding"], 0);
  EXPECT_EQ(d["net"], 30960);
  EXPECT_EQ(d["stored"], 30860);
  EXPECT_EQ(d["difference"], -100);
  EXPECT_EQ(d["payments"], Json::array({{{"method", "Cash"}, {"bills", 2}, {"amount", 12500}},
                                        {{"method", "Card"}, {"bills", 0}, {"amount", 0}},
                                        {{"method", "UPI"}, {"bills", 1}, {"amount", 18360}},
                                        {{"method", "Other"}, {"bills", 0}, {"amount", 0}}}));
  EXPECT_EQ(d["orderTypes"][0], Json({{"orderType", "dine-in"}, {"bills", 3}, {"amount", 30860}}));
  EXPECT_EQ(d["paid"], Json({{"bills", 2}, {"amount", 12500}}));
  EXPECT_EQ(d["due"]["bills"], 1);
  EXPECT_EQ(d["due"]["amount"], 18360);
  ASSERT_EQ(d["due"]["list"].size(), 1u);
  EXPECT_EQ(d["due"]["list"][0]["invoiceNumber"], "INV-13");
  EXPECT_EQ(d["due"]["list"][0]["customer"], "Table 4");
  EXPECT_EQ(d["due"]["list"][0]["createdAt"], "2026-03-03T23:58:30+05:30");
  EXPECT_EQ(d["firstInvoice"], "INV-11");
  EXPECT_EQ(d["lastInvoice"], "INV-13");
  EXPECT_EQ(d["deleted"]["bills"], 0);
}

TEST_F(MonthOfBills, DayEndCountsDeletedBillsApartAndNamesUnsetChoices) {
  struct Case {
    std::string day;
    long bills, gross, discounts, charges, tax, rounding, net;
    Json payments;  // amounts of Cash, Card, UPI, Other[, Not set]
    Json orders;    // amounts of dine-in, delivery, pick-up, online[, Not set]
    long deleted, deleted_amount;
    const char *first, *last;
  };
  const std::vector<Case> cases = {
      // 4 March: water at 00:01, thali + cake + paan with packing; cola deleted.
      {kMarch4,
       2,
       36000,
       500,
       2500,
       4466,
       -1,
       42465,
       {2000, 40465, 0, 0},
       {40465, 0, 2000, 0},
       1,
       17280,
       "INV-14",
       "INV-15"},
      // 2 March: bill 10 has neither method nor order type; the thalis were deleted.
      {kMarch2,
       4,
       12000 + 12000 + 1500 + 9000 + 2000 + 12000,
       0,
       2500,
       1200 + 76 + 2520 + 600,
       -1,
       55395,
       {1575, 0, 41220, 0, 12600},
       {25200, 16020, 1575, 0, 12600},
       1,
       57000,
       "INV-6",
       "INV-10"},
      // 5 March: "Wallet" is counted as Other; bill 20 has no lines, only delivery.
      {kMarch5,
       4,
       36000 + 4000 + 2000 + 8500,
       1000 + 500,
       4000,
       1800 + 200 + 1440,
       0,
       56440,
       {6200 + 4000, 0, 36800, 9440},
       {6200, 9440 + 4000, 0, 36800},
       0,
       0,
       "INV-17",
       "INV-20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    Json d = day(c.day);
    EXPECT_EQ(d["bills"], c.bills);
    EXPECT_EQ(d["gross"], c.gross);
    EXPECT_EQ(d["discounts"], c.discounts);
    EXPECT_EQ(d["charges"], c.charges);
    EXPECT_EQ(d["tax"], c.tax);
    EXPECT_EQ(d["rounding"], c.rounding);
    EXPECT_EQ(d["net"], c.net);
    EXPECT_EQ(d["gross"].get<long>() - c.discounts + c.charges + c.tax + c.rounding, c.net);
    Json amounts = Json::array();
    for (const auto& p : d["payments"]) amounts.push_back(p["amount"]);
    EXPECT_EQ(amounts, c.payments);
    amounts = Json::array();
    for (const auto& p : d["orderTypes"]) amounts.push_back(p["amount"]);
    EXPECT_EQ(amounts, c.orders);
    EXPECT_EQ(d["deleted"]["bills"], c.deleted);
    EXPECT_EQ(d["deleted"]["amount"], c.deleted_amount);
    EXPECT_EQ(d["firstInvoice"], c.first);
    EXPECT_EQ(d["lastInvoice"], c.last);
  }
}

TEST_F(MonthOfBills, SalesByItemCategoryAndDay) {
  Json s = call(reports.SalesSummary(kMarch1, kMarch31));
  auto item = [](const char* name, double qty, long taxable, long amount) {
    return Json{{"name", name}, {"title", "Regular"}, {"quantity", qty}, {"taxable", taxable}, {"amount", amount}};
  };
  EXPECT_EQ(s["items"], Json::array({item("Masala Dosa", 9, 108000, 113400), item("Veg Thali", 2, 50000, 58000),
                                     item("Chocolate Cake", 5, 40000, 47200), item("Filter Coffee", 7, 28000, 29400),
                                     item("Cold Drink", 4, 18000, 23040), item("Mineral Water", 5, 10000, 10000),
                                     item("Sweet Paan", 5, 2500, 2625)}));
  auto category = [](const char* name, double qty, long taxable, long amount) {
    return Json{{"category", name}, {"quantity", qty}, {"taxable", taxable}, {"amount", amount}};
  };
  EXPECT_EQ(s["categories"],
            Json::array({category("South Indian", 11, 158000, 171400), category("Beverages", 16, 56000, 62440),
                         category("Desserts", 5, 40000, 47200), category("Uncategorised", 5, 2500, 2625)}));
  auto daily = [](const char* d, long bills, long amount, long net) {
    return Json{{"day", d}, {"bills", bills}, {"amount", amount}, {"net", net}};
  };
  EXPECT_EQ(s["daily"], Json::array({daily("2026-03-01", 5, 90685, 90685), daily("2026-03-02", 4, 55395, 55395),
                                     daily("2026-03-03", 3, 30860, 30960), daily("2026-03-04", 2, 42465, 42465),
                                     daily("2026-03-05", 4, 56440, 56440)}));
  EXPECT_EQ(s["total"], 283665);
}

TEST_F(MonthOfBills, UnreadableRangeIsRefusedInWords) {
  auto r = reports.TaxSummary("yesterday", kMarch1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("dates"), std::string::npos) << r.message();
}
