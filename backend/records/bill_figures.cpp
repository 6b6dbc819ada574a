#include "records/bill_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "base/json_text.h"

namespace pelmora::reports {
namespace {

using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One value of the document as far as the figures need it: a scalar, or
// only the fact that it was an object or an array.
struct Value {
  enum Kind { Absent, Null, Integer, Unsigned, Float, Boolean, String, Container } kind = Absent;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double number = 0;
  bool boolean = false;
  std::string text;

  bool is_number() const { return kind == Integer || kind == Unsigned || kind == Float; }
  double as_double() const {
    if (kind == Integer) return static_cast<double>(integer);
    if (kind == Unsigned) return static_cast<double>(unsigned_integer);
    return number;
  }
};

// The keys of a bill and of its lines that the figures read.
enum class BillKey { InvoiceNumber, PaymentType, OrderType, Delivery, Packing, Discount, Items, Other };
enum class LineKey { Id, Name, Title, Hsn, Price, Discount, Quantity, Cgst, Sgst, Igst, Service, Other };
constexpr size_t kLineKeys = static_cast<size_t>(LineKey::Other);

BillKey bill_key(std::string_view k) {
  if (k == "invoice_number") return BillKey::InvoiceNumber;
  if (k == "paymentType") return BillKey::PaymentType;
  if (k == "orderType") return BillKey::OrderType;
  if (k == "deliveryCharges") return BillKey::Delivery;
  if (k == "packingCharges") return BillKey::Packing;
  if (k == "discountAmount") return BillKey::Discount;
  if (k == "items") return BillKey::Items;
  return BillKey::Other;
}

LineKey line_key(std::string_view k) {
  static constexpr std::pair<std::string_view, LineKey> keys[] = {
      {"id", LineKey::Id},
      {"name", LineKey::Name},
      {"title", LineKey::Title},
      {"hsn", LineKey::Hsn},
      {"price", LineKey::Price},
      {"discount", LineKey::Discount},
      {"quantity", LineKey::Quantity},
      {"cgst", LineKey::Cgst},
      {"sgst", LineKey::Sgst},
      {"igst", LineKey::Igst},
      {"service_charge", LineKey::Service},
  };
  for (const auto& [name, key] : keys)
    if (k == name) return key;
  return LineKey::Other;
}

struct RawLine {
  Value values[kLineKeys];
  const Value& operator[](LineKey k) const { return values[static_cast<size_t>(k)]; }
};

struct RawBill {
  Value invoice_number, payment_type, order_type, delivery, packing, discount;
  std::vector<RawLine> lines;
  bool is_object = false;
  bool is_null = false;
};

// Reads a bill document in one pass, keeping only the keys above: a report
// reads thousands of bills, and building the whole document of each costs
// most of its time. A key written twice counts with its last value, as it
// does when the document is read whole.
class BillReader final : public nlohmann::json_sax<json> {
 public:
  explicit BillReader(RawBill& bill) : bill_(bill) {}

  bool null() override {
    return scalar([](Value& v) { v.kind = Value::Null; });
  }
  bool boolean(bool b) override {
    return scalar([b](Value& v) {
      v.kind = Value::Boolean;
      v.boolean = b;
    });
  }
  bool number_integer(number_integer_t n) override {
    return scalar([n](Value& v) {
      v.kind = Value::Integer;
      v.integer = n;
    });
  }
  bool number_unsigned(number_unsigned_t n) override {
    return scalar([n](Value& v) {
      v.kind = Value::Unsigned;
      v.unsigned_integer = n;
    });
  }
  bool number_float(number_float_t n, const string_t&) override {
    return scalar([n](Value& v) {
      v.kind = Value::Float;
      v.number = n;
    });
  }
  bool string(string_t& s) override {
    return scalar([&s](Value& v) {
      v.kind = Value::String;
      v.text = std::move(s);
    });
  }
  bool binary(binary_t&) override {
    return scalar([](Value& v) { v.kind = Value::Container; });
  }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ == 1) {
      bill_key_ = bill_key(k);
      if (bill_key_ == BillKey::Items) {
        bill_.lines.clear();
        items_open_ = false;
      }
    } else if (depth_ == 3 && in_items_line_) {
      line_key_ = line_key(k);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Where a value lands: at the top (the document itself), as one of the
  // bill's keys, as an element of its items, or as one of a line's keys.
  Value* slot() {
    if (depth_ == 1) {
      switch (bill_key_) {
        case BillKey::InvoiceNumber: return &bill_.invoice_number;
        case BillKey::PaymentType: return &bill_.payment_type;
        case BillKey::OrderType: return &bill_.order_type;
        case BillKey::Delivery: return &bill_.delivery;
        case BillKey::Packing: return &bill_.packing;
        case BillKey::Discount: return &bill_.discount;
        default: return nullptr;
      }
    }
    if (depth_ == 3 && in_items_line_ && line_key_ != LineKey::Other)
      return &bill_.lines.back().values[static_cast<size_t>(line_key_)];
    return nullptr;
  }

  template <class Set>
  bool scalar(Set set) {
    if (depth_ == 0) {
      Value v;
      set(v);
      bill_.is_null = v.kind == Value::Null;
      return true;
    }
    if (depth_ == 2 && items_open_) {
      bill_.lines.emplace_back();  // a line that is not an object counts as an empty one
      return true;
    }
    if (Value* v = slot()) {
      *v = Value{};
      set(*v);
    }
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0) {
      bill_.is_object = object;
    } else if (depth_ == 1 && bill_key_ == BillKey::Items) {
      items_open_ = !object;
    } else if (depth_ == 2 && items_open_) {
      bill_.lines.emplace_back();
      in_items_line_ = object;
      line_key_ = LineKey::Other;
    } else if (Value* v = slot()) {
      *v = Value{};
      v->kind = Value::Container;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 2) in_items_line_ = false;
    if (depth_ == 1) items_open_ = false;
    return true;
  }

  RawBill& bill_;
  int depth_ = 0;
  BillKey bill_key_ = BillKey::Other;
  LineKey line_key_ = LineKey::Other;
  bool items_open_ = false;     // inside the bill's "items" array
  bool in_items_line_ = false;  // inside one of its objects
};

// A line's number as the page reads it (null or absent is 0, then the
// language's own conversion): true is 1, a numeric text its number, anything
// else not a number.
double line_number(const Value& v) {
  switch (v.kind) {
    case Value::Absent:
    case Value::Null: return 0;
    case Value::Boolean: return v.boolean ? 1 : 0;
    case Value::String: {
      const std::string& s = v.text;
      size_t a = s.find_first_not_of(" \t\n\r");
      if (a == std::string::npos) return 0;
      size_t b = s.find_last_not_of(" \t\n\r");
      std::string t = s.substr(a, b - a + 1);
      char* end = nullptr;
      double n = std::strtod(t.c_str(), &end);
      // strtod also reads hexadecimal, "inf" and "nan" texts; the page never
      // writes those, and a bill holding one is shown as unreadable.
      bool plain = t.find_first_of("xXnN") == std::string::npos;
      return plain && end == t.c_str() + t.size() ? n : kNaN;
    }
    case Value::Container: return kNaN;
    default: return v.as_double();
  }
}

// A bill-level charge counts only when it is a number.
double charge(const Value& v) { return v.is_number() ? v.as_double() : 0; }

std::string text_of(Value& v) {
  switch (v.kind) {
    case Value::String: return std::move(v.text);
    case Value::Integer: return std::to_string(v.integer);
    case Value::Unsigned: return std::to_string(v.unsigned_integer);
    case Value::Float: return pelmora::json::number(v.number);
    default: return {};
  }
}

}  // namespace

BillFigures bill_figures(std::string_view data_json) {
  BillFigures bill;
  RawBill raw;
  BillReader reader(raw);
  if (!json::sax_parse(data_json.begin(), data_json.end(), &reader)) return bill;
  if (!raw.is_object) {
    // No document: the bill's arithmetic gives 0.
    bill.readable = raw.is_null;
    return bill;
  }
  bill.invoice_number = text_of(raw.invoice_number);
  bill.payment_type = text_of(raw.payment_type);
  bill.order_type = text_of(raw.order_type);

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
  bill.lines.reserve(raw.lines.size());
  for (RawLine& it : raw.lines) {
    LineFigures line;
    double price = line_number(it[LineKey::Price]);
    double discount = line_number(it[LineKey::Discount]);
    double quantity = line_number(it[LineKey::Quantity]);
    double cgst = line_number(it[LineKey::Cgst]);
    double sgst = line_number(it[LineKey::Sgst]);
    double igst = line_number(it[LineKey::Igst]);
    double service = line_number(it[LineKey::Service]);
    double base = (price - discount) * quantity;
    double tax = (base / 100) * cgst + (base / 100) * sgst;
    line.product_id = text_of(it.values[static_cast<size_t>(LineKey::Id)]);
    line.name = text_of(it.values[static_cast<size_t>(LineKey::Name)]);
    line.title = text_of(it.values[static_cast<size_t>(LineKey::Title)]);
    line.hsn = text_of(it.values[static_cast<size_t>(LineKey::Hsn)]);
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
  double delivery = charge(raw.delivery);
  double packing = charge(raw.packing);
  double discount = charge(raw.discount);
  sum += delivery;
  sum += packing;
  sum -= discount;
  bill.delivery = paise(delivery);
  bill.packing = paise(packing);
  Paise raw_total = paise(sum);
  parts += bill.delivery + bill.packing - paise(discount);
  // A discount above the bill makes it free: only what it took off counts.
  bill.discount = paise(discount) + std::min<Paise>(raw_total, 0);
  bill.total = std::max<Paise>(raw_total, 0);
  bill.rounding = raw_total - parts;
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
