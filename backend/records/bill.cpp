/*
 * Takes a bill's stored JSON apart into a Bill and writes it back onto the same document, so keys
 * this code never reads keep their values and order; decode must come first, since encode starts
 * from the document it kept. The total and line amounts are found by encoding and handing the text
 * to reports::bill_figures, so they match the reports, and check_rules refuses bills before they
 * are stored.
 */
#include "records/bill.h"

#include <cmath>

#include "reports/bill_figures.h"

namespace pelmora::bills {
namespace {

// Strings as they are, integers in decimal, other numbers by their JSON text (2.5 gives "2.5"),
// anything else empty.
std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return v.dump();
  return {};
}

// Fractions are cut toward zero (2.9 gives 2, -1.5 gives -1); non-finite values or values of 1e15
// and above give 0, keeping the cast in range.
std::int64_t whole(const Json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    return std::isfinite(d) && std::fabs(d) < 1e15 ? static_cast<std::int64_t>(d) : 0;
  }
  return 0;
}

// Non-numbers and amounts to_paise cannot convert both read as 0.
Paise paise_of(const Json& v) {
  if (!v.is_number()) return 0;
  return reports::to_paise(v.get<double>()).value_or(0);
}

// Missing keys and non-objects yield a shared static null, so lookups can be chained without
// checks or throws.
const Json& member(const Json& o, const char* key) {
  static const Json null_value;
  if (!o.is_object()) return null_value;
  auto it = o.find(key);
  return it == o.end() ? null_value : *it;
}

std::vector<std::int64_t> numbers_of(const Json& v) {
  std::vector<std::int64_t> out;
  if (v.is_array())
    for (const auto& e : v)
      if (e.is_number()) out.push_back(whole(e));
  return out;
}

// 12345 paise gives 123.45.
double rupees(Paise p) { return static_cast<double>(p) / 100.0; }

// raw keeps the whole stored object so write_line can put back every key; id stays JSON so a
// string id and a numeric id compare as stored.
Line read_line(const Json& raw) {
  Line l;
  l.raw = raw;
  l.product_id = member(raw, "id");
  l.name = text_of(member(raw, "name"));
  l.title = text_of(member(raw, "title"));
  l.quantity = whole(member(raw, "quantity"));
  l.sent = whole(member(raw, "sent"));
  l.kots = numbers_of(member(raw, "kots"));
  l.price = paise_of(member(raw, "price"));
  l.discount = paise_of(member(raw, "discount"));
  l.service = paise_of(member(raw, "service_charge"));
  return l;
}

// Only quantity, sent and kots are written from the fields; every other key, price and name
// included, comes from raw.
Json write_line(const Line& l) {
  Json raw = l.raw.is_object() ? l.raw : Json::object();
  if (!l.raw.is_object() && !l.raw.is_null()) return l.raw;  // kept as it was: not a line this program wrote
  const Json& q = member(raw, "quantity");
  // Quantity is rewritten only when the stored number differs, so a stored 2.0 for quantity 2
  // keeps its form.
  if (!(q.is_number() && q.get<double>() == static_cast<double>(l.quantity))) raw["quantity"] = l.quantity;
  // sent and kots appear only once the kitchen has something or the key was already there.
  if (l.sent > 0 || raw.contains("sent")) raw["sent"] = l.sent;
  if (!l.kots.empty() || raw.contains("kots")) raw["kots"] = l.kots;
  return raw;
}

// Round lines are rebuilt from their four fields alone.
Json write_round(const Round& r) {
  Json lines = Json::array();
  for (const auto& l : r.lines)
    lines.push_back(Json{{"id", l.product_id}, {"title", l.title}, {"name", l.name}, {"quantity", l.quantity}});
  return Json{{"kot", r.kot}, {"at", r.at}, {"lines", lines}};
}

// The amount goes back in rupees as a double, 12345 paise as 123.45.
Json write_cancellation(const Cancellation& c) {
  return Json{
      {"kot", c.kot},           {"at", c.at},         {"id", c.product_id},        {"title", c.title}, {"name", c.name},
      {"quantity", c.quantity}, {"reason", c.reason}, {"amount", rupees(c.amount)}};
}

}  // namespace

// Reached only for a value outside the enum.
const char* state_text(State s) {
  switch (s) {
    case State::Open: return "open";
    case State::Printed: return "printed";
    case State::Settled: return "settled";
    case State::Cancelled: return "cancelled";
    case State::Merged: return "merged";
  }
  return "settled";
}

// Empty or unknown text reads as Settled; decode's had_state tells the two apart.
State state_of(std::string_view t) {
  if (t == "open") return State::Open;
  if (t == "printed") return State::Printed;
  if (t == "cancelled") return State::Cancelled;
  if (t == "merged") return State::Merged;
  return State::Settled;
}

Result<Bill> decode(std::string_view data_json) {
  // Bad text gives a discarded value instead of an exception.
  Json doc = Json::parse(data_json.begin(), data_json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Status::Error("The bill could not be read: it is not a document.");
  Bill b;
  const Json& items = member(doc, "items");
  if (items.is_array())
    for (const auto& raw : items) b.lines.push_back(read_line(raw));
  const Json& st = member(doc, "state");
  // Lets encode leave a missing state missing while the bill is still Settled.
  b.had_state = st.is_string();
  b.state = state_of(st.is_string() ? st.get<std::string>() : std::string());
  b.opened_at = text_of(member(doc, "openedAt"));
  b.invoice_number = text_of(member(doc, "invoice_number"));
  b.kot = whole(member(doc, "kot"));
  b.table_no = text_of(member(doc, "tableNo"));
  b.order_type = text_of(member(doc, "orderType"));
  if (const Json& m = member(doc, "mergedInto"); m.is_number()) b.merged_into = whole(m);
  b.merged_from = numbers_of(member(doc, "mergedFrom"));
  const Json& kitchen = member(doc, "kitchen");
  // A missing or non-array rounds walks an empty temporary array.
  for (const auto& r : member(kitchen, "rounds").is_array() ? member(kitchen, "rounds") : Json::array()) {
    Round round;
    round.kot = whole(member(r, "kot"));
    round.at = text_of(member(r, "at"));
    const Json& lines = member(r, "lines");
    if (lines.is_array())
      for (const auto& l : lines)
        round.lines.push_back(RoundLine{member(l, "id"), text_of(member(l, "title")), text_of(member(l, "name")),
                                        whole(member(l, "quantity"))});
    b.rounds.push_back(std::move(round));
  }
  const Json& cancels = member(kitchen, "cancellations");
  if (cancels.is_array())
    for (const auto& c : cancels)
      b.cancellations.push_back(Cancellation{whole(member(c, "kot")), text_of(member(c, "at")), member(c, "id"),
                                             text_of(member(c, "title")), text_of(member(c, "name")),
                                             whole(member(c, "quantity")), text_of(member(c, "reason")),
                                             paise_of(member(c, "amount"))});
  // Moved in last: items, kitchen and the other references above point into doc.
  b.doc = std::move(doc);
  return b;
}

std::string encode(const Bill& b) {
  Json doc = b.doc.is_object() ? b.doc : Json::object();
  Json items = Json::array();
  for (const auto& l : b.lines) items.push_back(write_line(l));
  // A document without items stays without while the bill has no lines.
  if (doc.contains("items") || !b.lines.empty()) doc["items"] = std::move(items);
  if (doc.contains("kot") || b.kot != 0) doc["kot"] = b.kot;
  if (doc.contains("invoice_number") || !b.invoice_number.empty()) doc["invoice_number"] = b.invoice_number;
  if (doc.contains("tableNo") || !b.table_no.empty()) doc["tableNo"] = b.table_no;
  // An old bill without state decodes as Settled and is written back still without it.
  if (b.had_state || b.state != State::Settled) doc["state"] = state_text(b.state);
  if (!b.opened_at.empty()) doc["openedAt"] = b.opened_at;
  // The kitchen object is replaced whole from rounds and cancellations, and added only once either
  // exists.
  if (doc.contains("kitchen") || !b.rounds.empty() || !b.cancellations.empty()) {
    Json rounds = Json::array(), cancels = Json::array();
    for (const auto& r : b.rounds) rounds.push_back(write_round(r));
    for (const auto& c : b.cancellations) cancels.push_back(write_cancellation(c));
    doc["kitchen"] = Json{{"rounds", std::move(rounds)}, {"cancellations", std::move(cancels)}};
  }
  // An empty field writes nothing, so an existing key keeps its stored value.
  if (b.merged_into) doc["mergedInto"] = *b.merged_into;
  if (!b.merged_from.empty()) doc["mergedFrom"] = b.merged_from;
  return doc.dump();
}

// Goes through the encoded text so the total is the reports' own.
Paise total(const Bill& b) { return reports::bill_figures(encode(b)).total; }

Paise line_amount(const Line& line, std::int64_t quantity) {
  Line l = line;
  l.quantity = quantity;
  // A one-line document with no bill-level charges, so the service charge counts once whatever the
  // quantity; bill_figures empties its lines when the line is unreadable, giving 0.
  Json doc = Json{{"items", Json::array({write_line(l)})}};
  auto f = reports::bill_figures(doc.dump());
  return f.lines.empty() ? 0 : f.lines.front().amount;
}

namespace {

// A non-negative amount or rate, or nothing (null and absent count as 0).
Status check_amount(const Json& o, const char* key, const std::string& what) {
  const Json& v = member(o, key);
  // An absent key also arrives here as null through member.
  if (v.is_null()) return Status::Ok();
  // A numeric text such as "12" is refused here.
  if (!v.is_number() || !std::isfinite(v.get<double>())) return Status::Error(what + " is not a number.");
  if (v.get<double>() < 0) return Status::Error(what + " cannot be negative.");
  return Status::Ok();
}

}  // namespace

// Checks run line by line in order and the first failure is returned.
Status check_rules(std::string_view data_json) {
  Json doc = Json::parse(data_json.begin(), data_json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return Status::Error("The bill could not be stored: its details are not a document.");
  const Json& items = member(doc, "items");
  if (!items.is_null() && !items.is_array())
    return Status::Error("The bill could not be stored: its lines are not a list.");
  if (items.is_array()) {
    for (const auto& it : items) {
      if (!it.is_object()) return Status::Error("The bill could not be stored: one of its lines is not an item.");
      std::string name = text_of(member(it, "name"));
      if (name.empty()) name = "an item";
      const Json& q = member(it, "quantity");
      // 2.0 counts as whole, 2.5 does not; a non-number fails here, so the get<double> calls after
      // it are never reached on one.
      bool whole_number =
          q.is_number_integer() || (q.is_number_float() && std::floor(q.get<double>()) == q.get<double>());
      if (!whole_number || q.get<double>() < 1 || q.get<double>() > 999)
        return Status::Error("The quantity of " + name + " must be a whole number from 1 to 999.");
      if (auto s = check_amount(it, "price", "The price of " + name); !s.ok()) return s;
      if (auto s = check_amount(it, "discount", "The discount on " + name); !s.ok()) return s;
      if (auto s = check_amount(it, "service_charge", "The service charge of " + name); !s.ok()) return s;
      for (const char* rate : {"cgst", "sgst", "igst"}) {
        if (auto s = check_amount(it, rate, "The tax rate of " + name); !s.ok()) return s;
        // Checked after the negative test, so 101 fails here and -1 earlier.
        if (member(it, rate).is_number() && member(it, rate).get<double>() > 100)
          return Status::Error("The tax rate of " + name + " cannot be above 100 %.");
      }
    }
  }
  if (auto s = check_amount(doc, "deliveryCharges", "The delivery charge"); !s.ok()) return s;
  if (auto s = check_amount(doc, "packingCharges", "The packing charge"); !s.ok()) return s;
  if (auto s = check_amount(doc, "discountAmount", "The discount amount"); !s.ok()) return s;
  // Run last: refuses any bill whose amounts cannot all be turned into paise.
  if (!reports::bill_figures(data_json).readable) return Status::Error("The bill's amounts could not be worked out.");
  return Status::Ok();
}

}  // namespace pelmora::bills
