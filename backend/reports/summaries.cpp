/*
 * Builds three JSON reports from the StoredBill list of a range. tax_summary groups the line
 * figures of live bills by rate and by HSN code with rate. day_end tallies totals, payment
 * methods, order types, paid and due bills. sales_summary ranks items and categories by amount and
 * lists totals per day. Every report leaves deleted bills out of its sums; tax_summary and day_end
 * count them apart and also give stored minus computed totals and the list of differing bills.
 * Nothing is kept between calls, so each result depends only on the arguments.
 */
#include "reports/summaries.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace pelmora::reports {
namespace {

using nlohmann::json;

// Running sums of one group's line figures. fill writes them and adds tax as cgst + sgst + igst,
// so 9000 + 9000 + 0 gives a tax of 18000.
struct TaxRow {
  Paise taxable = 0, cgst = 0, sgst = 0, igst = 0;
  void add(const LineFigures& l) {
    taxable += l.taxable;
    cgst += l.cgst;
    sgst += l.sgst;
    igst += l.igst;
  }
  void fill(json& j) const {
    j["taxable"] = taxable;
    j["cgst"] = cgst;
    j["sgst"] = sgst;
    j["igst"] = igst;
    j["tax"] = cgst + sgst + igst;
  }
};

// A bill whose stored total its own arithmetic does not give: stored by an
// older version, or edited outside the program.
bool differs(const StoredBill& b) { return !b.figures.readable || b.stored_total != b.figures.total; }

// Keeps only live bills whose stored total is unreadable or differs, in the order given. Each
// entry carries both totals, so a reader can see the gap directly.
json differing_bills(const std::vector<StoredBill>& bills) {
  json out = json::array();
  for (const auto& b : bills) {
    if (b.deleted || !differs(b)) continue;
    out.push_back({{"id", b.id},
                   {"invoiceNumber", b.figures.invoice_number},
                   {"stored", b.stored_total},
                   {"computed", b.figures.total},
                   {"readable", b.figures.readable}});
  }
  return out;
}

// The names sold under one HSN code, for its description: the first few in
// the order they were first billed.
struct Names {
  std::vector<std::string> list;
  std::set<std::string> seen;
  // Empty names and repeats are skipped; seen only guards list, so list keeps the order in which
  // names were first billed.
  void add(const std::string& n) {
    if (n.empty() || !seen.insert(n).second) return;
    list.push_back(n);
  }
  // Joins at most three names with "; " and counts the rest, so five names A to E give "A; B; C
  // and 2 more".
  std::string text() const {
    constexpr size_t kShown = 3;
    std::string out;
    for (size_t i = 0; i < list.size() && i < kShown; ++i) out += (i ? "; " : "") + list[i];
    if (list.size() > kShown) out += " and " + std::to_string(list.size() - kShown) + " more";
    return out;
  }
};

}  // namespace

// A deleted bill adds only to the deleted count and to its stored amount. Each line of a live bill
// goes into its rate row, into the totals and into its (HSN, rate) row, so one HSN code billed at
// two rates gives two rows. Delivery, packing, discount and rounding come from bill-level figures.
// Because of this, difference is nonzero only through bills whose stored total differs from the
// computed one.
json tax_summary(const std::vector<StoredBill>& bills) {
  std::map<RateKey, TaxRow> rates;
  struct HsnRow {
    TaxRow tax;
    double quantity = 0;
    Names names;
  };
  std::map<std::pair<std::string, RateKey>, HsnRow> hsn;
  TaxRow totals;
  Paise service = 0, delivery = 0, packing = 0, discount = 0, rounding = 0, computed = 0, stored = 0;
  std::int64_t live = 0, deleted = 0;
  Paise deleted_amount = 0;
  for (const auto& b : bills) {
    if (b.deleted) {
      ++deleted;
      deleted_amount += b.stored_total;
      continue;
    }
    ++live;
    const BillFigures& f = b.figures;
    for (const auto& l : f.lines) {
      rates[l.rate].add(l);
      totals.add(l);
      HsnRow& h = hsn[{l.hsn, l.rate}];
      h.tax.add(l);
      h.quantity += l.quantity;
      h.names.add(l.name);
      service += l.service;
    }
    delivery += f.delivery;
    packing += f.packing;
    discount += f.discount;
    rounding += f.rounding;
    computed += f.total;
    stored += b.stored_total;
  }
  json out;
  out["bills"] = live;
  out["deleted"] = {{"bills", deleted}, {"amount", deleted_amount}};
  // Rows come out in the map's RateKey order.
  json& rows = out["rates"] = json::array();
  for (const auto& [rate, row] : rates) {
    json j{{"rate", rate_text(rate)}};
    row.fill(j);
    rows.push_back(std::move(j));
  }
  totals.fill(out["totals"]);
  out["service"] = service;
  out["delivery"] = delivery;
  out["packing"] = packing;
  out["discount"] = discount;
  out["rounding"] = rounding;
  out["computed"] = computed;
  out["stored"] = stored;
  out["difference"] = stored - computed;
  out["differing"] = differing_bills(bills);
  // HSN rows come out ordered by code text, then by rate.
  json& hsn_rows = out["hsn"] = json::array();
  for (const auto& [key, row] : hsn) {
    json j{{"hsn", key.first},
           {"description", row.names.text()},
           {"rate", rate_text(key.second)},
           {"quantity", row.quantity}};
    row.tax.fill(j);
    hsn_rows.push_back(std::move(j));
  }
  return out;
}

// discounts adds each line's gross minus taxable to the bill-level discount. charges adds line
// service to delivery and packing. first and last are the live bills with the lowest and highest
// ID, whatever the input order.
json day_end(const std::vector<StoredBill>& bills) {
  static const std::vector<std::string> kMethods = {"Cash", "Card", "UPI", "Other"};
  static const std::vector<std::string> kOrderTypes = {"dine-in", "delivery", "pick-up", "online"};
  struct Tally {
    std::int64_t bills = 0;
    Paise amount = 0;
  };
  std::map<std::string, Tally> methods, types;
  Tally paid, due, deleted;
  json due_list = json::array(), deleted_list = json::array();
  Paise gross = 0, discounts = 0, charges = 0, tax = 0, rounding = 0, net = 0, stored = 0;
  std::int64_t live = 0;
  const StoredBill* first = nullptr;
  const StoredBill* last = nullptr;
  for (const auto& b : bills) {
    const BillFigures& f = b.figures;
    if (b.deleted) {
      ++deleted.bills;
      deleted.amount += b.stored_total;
      deleted_list.push_back({{"id", b.id}, {"invoiceNumber", f.invoice_number}, {"amount", b.stored_total}});
      continue;
    }
    ++live;
    if (!first || b.id < first->id) first = &b;
    if (!last || b.id > last->id) last = &b;
    for (const auto& l : f.lines) {
      gross += l.gross;
      discounts += l.gross - l.taxable;
      charges += l.service;
      tax += l.cgst + l.sgst + l.igst;
    }
    discounts += f.discount;
    charges += f.delivery + f.packing;
    rounding += f.rounding;
    net += f.total;
    stored += b.stored_total;
    // Anything but the four methods the bill offers is "Other"; a bill with
    // none chosen is counted apart so that it is seen.
    std::string method = f.payment_type.empty() ? "Not set" : f.payment_type;
    if (!f.payment_type.empty() && std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end())
      method = "Other";
    Tally& m = methods[method];
    ++m.bills;
    m.amount += b.stored_total;
    // An empty order type is also counted as Not set. Unknown order types keep their own name,
    // unlike payment methods.
    Tally& t = types[f.order_type.empty() ? "Not set" : f.order_type];
    ++t.bills;
    t.amount += b.stored_total;
    // Every live bill lands in exactly one of paid or due, so the two amounts add up to stored.
    Tally& p = b.paid ? paid : due;
    ++p.bills;
    p.amount += b.stored_total;
    if (!b.paid) {
      due_list.push_back({{"id", b.id},
                          {"invoiceNumber", f.invoice_number},
                          {"customer", b.customer},
                          {"amount", b.stored_total},
                          {"createdAt", b.created_at}});
    }
  }
  // Lists the fixed names first, even at zero, then other names seen in map order, then Not set
  // last when present. For example, methods {Cash, Not set} give Cash, Card, UPI, Other and Not
  // set, with Card, UPI and Other at zero.
  auto tallies = [](const std::vector<std::string>& fixed, const std::map<std::string, Tally>& seen, const char* key) {
    json out = json::array();
    std::vector<std::string> names = fixed;
    for (const auto& [name, t] : seen)
      if (std::find(fixed.begin(), fixed.end(), name) == fixed.end() && name != "Not set") names.push_back(name);
    if (seen.count("Not set")) names.push_back("Not set");
    for (const auto& name : names) {
      auto it = seen.find(name);
      Tally t = it == seen.end() ? Tally{} : it->second;
      out.push_back({{key, name}, {"bills", t.bills}, {"amount", t.amount}});
    }
    return out;
  };
  json out;
  out["bills"] = live;
  out["gross"] = gross;
  out["discounts"] = discounts;
  out["charges"] = charges;
  out["tax"] = tax;
  out["rounding"] = rounding;
  out["net"] = net;
  out["stored"] = stored;
  out["difference"] = stored - net;
  out["differing"] = differing_bills(bills);
  out["payments"] = tallies(kMethods, methods, "method");
  out["orderTypes"] = tallies(kOrderTypes, types, "orderType");
  out["paid"] = {{"bills", paid.bills}, {"amount", paid.amount}};
  out["due"] = {{"bills", due.bills}, {"amount", due.amount}, {"list", due_list}};
  // Empty text when the range has no live bill.
  out["firstInvoice"] = first ? first->figures.invoice_number : "";
  out["lastInvoice"] = last ? last->figures.invoice_number : "";
  out["deleted"] = {{"bills", deleted.bills}, {"amount", deleted.amount}, {"list", deleted_list}};
  return out;
}

// Items are keyed by name and title, so one name under two titles gives two rows. A line's
// category is looked up by product_id in category_of and falls back to Uncategorised. Days are
// keyed by local day, with amount from stored totals and net from computed totals. total sums line
// amounts only.
json sales_summary(const std::vector<StoredBill>& bills, const CategoryOf& category_of) {
  struct Sold {
    std::string name, title;
    double quantity = 0;
    Paise taxable = 0, amount = 0;
  };
  std::map<std::pair<std::string, std::string>, Sold> items;
  std::map<std::string, Sold> categories;
  struct Day {
    std::int64_t bills = 0;
    Paise amount = 0, net = 0;
  };
  std::map<std::string, Day> days;
  Paise total = 0;
  for (const auto& b : bills) {
    if (b.deleted) continue;
    Day& d = days[b.day];
    ++d.bills;
    d.amount += b.stored_total;
    d.net += b.figures.total;
    for (const auto& l : b.figures.lines) {
      Sold& i = items[{l.name, l.title}];
      i.name = l.name;
      i.title = l.title;
      i.quantity += l.quantity;
      i.taxable += l.taxable;
      i.amount += l.amount;
      auto c = category_of.find(l.product_id);
      std::string category = c == category_of.end() ? "Uncategorised" : c->second;
      Sold& s = categories[category];
      s.name = category;
      s.quantity += l.quantity;
      s.taxable += l.taxable;
      s.amount += l.amount;
      total += l.amount;
    }
  }
  // Sorts by amount, highest first, then by name and title, ascending. For example, B at 500, A at
  // 500 and C at 300 come out A, B, C.
  auto by_amount = [](std::vector<Sold> v) {
    std::sort(v.begin(), v.end(), [](const Sold& a, const Sold& b) {
      return std::tie(b.amount, a.name, a.title) < std::tie(a.amount, b.name, b.title);
    });
    return v;
  };
  std::vector<Sold> item_list, category_list;
  for (auto& [k, v] : items) item_list.push_back(v);
  for (auto& [k, v] : categories) category_list.push_back(v);
  json out;
  json& it = out["items"] = json::array();
  for (const auto& s : by_amount(item_list))
    it.push_back(
        {{"name", s.name}, {"title", s.title}, {"quantity", s.quantity}, {"taxable", s.taxable}, {"amount", s.amount}});
  json& ct = out["categories"] = json::array();
  for (const auto& s : by_amount(category_list))
    ct.push_back({{"category", s.name}, {"quantity", s.quantity}, {"taxable", s.taxable}, {"amount", s.amount}});
  json& dy = out["daily"] = json::array();
  // Days come out in date order because the keys are "YYYY-MM-DD" text.
  for (const auto& [day, d] : days)
    dy.push_back({{"day", day}, {"bills", d.bills}, {"amount", d.amount}, {"net", d.net}});
  out["total"] = total;
  return out;
}

}  // namespace pelmora::reports
