#include "reports/bill_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "app/json_text.h"

namespace pelmora::reports {
namespace {

using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A line's number as the page reads it (null or absent is 0, then the
// language's own conversion): true is 1, a numeric text its number, anything
// else not a number.
double line_number(const json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    size_t a = s.find_first_not_of(" \t\n\r");
    if (a == std::string::npos) return 0;
    size_t b = s.find_last_not_of(" \t\n\r");
    std::string t = s.substr(a, b - a + 1);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // strtod also reads hexadecimal, "inf" and "nan" texts; the page never
    // writes those, and a bill holding one is shown as unreadable.
    bool plain = t.find_first_of("xXnN") == std::string::npos;
    return plain && end == t.c_str() + t.size() ? v : kNaN;
  }
  return kNaN;
}

// A bill-level charge counts only when it is a number.
double charge(const json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_number()) return 0;
  return it->get<double>();
}

std::string text_of(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
  if (it->is_number()) return pelmora::json::number(it->get<double>());
  return {};
}

}  // namespace

BillFigures bill_figures(std::string_view data_json) {
  BillFigures bill;
  json data = json::parse(data_json.begin(), data_json.end(), nullptr, false);
  if (data.is_discarded()) return bill;
  if (!data.is_object()) {
    // No document: the bill's arithmetic gives 0.
    bill.readable = data.is_null();
    return bill;
  }
  bill.invoice_number = text_of(data, "invoice_number");
  bill.payment_type = text_of(data, "paymentType");
  bill.order_type = text_of(data, "orderType");

  bool ok = true;
  auto paise = [&ok](double v) {
    auto p = to_paise(v);
    if (!p) ok = false;
    return p.value_or(0);
  };

  // The sum runs in doubles exactly as the page adds the rounded line
  // amounts, so that its rounding at the end is the page's too.
  double sum = 0;
  Paise parts = 0;
  auto items = data.find("items");
  if (items != data.end() && items->is_array()) {
    for (const json& item : *items) {
      LineFigures line;
      json none = json::object();
      const json& it = item.is_object() ? item : none;
      double price = line_number(it, "price");
      double discount = line_number(it, "discount");
      double quantity = line_number(it, "quantity");
      double cgst = line_number(it, "cgst");
      double sgst = line_number(it, "sgst");
      double igst = line_number(it, "igst");
      double service = line_number(it, "service_charge");
      if (item.is_null()) price = discount = quantity = cgst = sgst = igst = service = 0;
      double base = (price - discount) * quantity;
      double tax = (base / 100) * cgst + (base / 100) * sgst;
      line.product_id = text_of(it, "id");
      line.name = text_of(it, "name");
      line.title = text_of(it, "title");
      line.hsn = text_of(it, "hsn");
      line.rate = rate_key(cgst + sgst + igst);
      line.quantity = quantity;
      line.gross = paise(price * quantity);
      line.taxable = paise(base);
      line.cgst = paise((base / 100) * cgst);
      line.sgst = paise((base / 100) * sgst);
      line.igst = paise((base / 100) * igst);
      line.service = paise(service);
      line.amount = paise(base + tax + service);
      sum += static_cast<double>(line.amount) / 100.0;
      parts += line.taxable + line.cgst + line.sgst + line.igst + line.service;
      bill.lines.push_back(std::move(line));
    }
  }
  double delivery = charge(data, "deliveryCharges");
  double packing = charge(data, "packingCharges");
  double discount = charge(data, "discountAmount");
  sum += delivery;
  sum += packing;
  sum -= discount;
  bill.delivery = paise(delivery);
  bill.packing = paise(packing);
  Paise raw = paise(sum);
  parts += bill.delivery + bill.packing - paise(discount);
  // A discount above the bill makes it free: only what it took off counts.
  bill.discount = paise(discount) + std::min<Paise>(raw, 0);
  bill.total = std::max<Paise>(raw, 0);
  bill.rounding = raw - parts;
  bill.readable = ok;
  if (!ok) {
    bill.lines.clear();
    bill.delivery = bill.packing = bill.discount = bill.rounding = bill.total = 0;
  }
  return bill;
}

std::vector<RateFigures> rate_figures(const BillFigures& bill) {
  std::map<RateKey, RateFigures> by_rate;
  for (const auto& l : bill.lines) {
    RateFigures& r = by_rate[l.rate];
    r.rate = l.rate;
    r.taxable += l.taxable;
    r.cgst += l.cgst;
    r.sgst += l.sgst;
    r.igst += l.igst;
  }
  std::vector<RateFigures> out;
  for (auto& [k, v] : by_rate) out.push_back(v);
  return out;
}

}  // namespace pelmora::reports
