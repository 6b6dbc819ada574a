/*
 * Carries out each bill action on the `invoices` table as load, check, edit and store. Most
 * actions go through change(). It opens a session and runs one transaction that loads the live row
 * and refuses any version but the caller's. The action's work then edits a Stored copy, and
 * store() writes it back with the version raised by one. After commit the row is read again
 * through records::list_invoices, and answer() fires the saved-bill callback. OpenBill inserts a
 * fresh row instead. Invoice and KOT numbers are issued on the same session, inside the
 * transaction that stores the bill.
 */
#include "records/bills_collection.h"

#include <cmath>

#include "records/bill_figures.h"
#include "records/kitchen_rules.h"
#include "records/numbering.h"
#include "records/statements.h"
#include "records/time_text.h"

namespace pelmora {

const char* const kStaleBill = "This bill was changed in another window; it has been reloaded";

namespace {

using bills::Bill;
using bills::Json;
using bills::State;

const char* kNoBill = "That bill is no longer there; it may have been deleted.";

// The stored local-time text converted to RFC 3339, for the times kept inside the document
// (opened_at, round and cancellation times); the row's `updated_at` takes the stored form
// directly.
std::string now_rfc3339() { return timetext::stored_to_rfc3339(timetext::now_local_text()); }

// Parsing with exceptions off yields a discarded value for text that is not JSON, which is not an
// object, so callers only need to test is_null().
Json parse_object(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  return j.is_object() ? j : Json();
}

// A missing key and a non-string value both give "", so a number sent as a name is dropped rather
// than converted.
std::string text_member(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool is_dine_in(const Bill& b) { return b.order_type == "dine-in"; }

// An empty optional means no live row with that id; callers turn it into kNoBill. A NULL or empty
// `data` column is read as "{}" so it decodes as an empty object. A row whose data does not decode
// is an error, not a missing bill.
Result<std::optional<BillsCollection::Stored>> load(db::Session& s, std::int64_t id) {
  std::optional<BillsCollection::Stored> out;
  std::string data;
  Status st = s.query(
      "SELECT `id`, `version`, `customer_name`, `customer_address`, `paid`, `data` FROM `invoices` "
      "WHERE `id` = ? AND `invoices`.`deleted_at` IS NULL",
      {id}, [&](const db::Row& r) {
        out.emplace();
        out->id = r.integer(0);
        out->version = r.integer(1);
        out->customer_name = std::string(r.text(2));
        out->customer_address = std::string(r.text(3));
        out->paid = r.integer(4) != 0;
        data = r.is_null(5) || r.text(5).empty() ? std::string("{}") : std::string(r.text(5));
      });
  if (!st.ok()) return st;
  if (out) {
    auto b = bills::decode(data);
    if (!b.ok()) return Status::Error("The stored bill could not be read.");
    out->bill = std::move(b).value();
  }
  return out;
}

// The one live bill at `table` other than `except`, if any.
Result<bool> table_taken(db::Session& s, const std::string& table, std::int64_t except) {
  bool taken = false;
  // Only open and printed bills hold a table; settled, cancelled and merged ones free it. OpenBill
  // passes 0 as `except` because its own row is not inserted yet.
  Status st = s.query(
      "SELECT 1 FROM `invoices` WHERE `state` IN ('open','printed') AND `table_no` = ? AND `id` <> ? AND "
      "`invoices`.`deleted_at` IS NULL LIMIT 1",
      {std::string_view(table), except}, [&](const db::Row&) { taken = true; });
  if (!st.ok()) return st;
  return taken;
}

Status refuse_taken(db::Session& s, const Bill& b, std::int64_t id) {
  // Only dine-in bills with a table are checked; a takeaway bill, or a dine-in bill with no table
  // chosen, always passes.
  if (!is_dine_in(b) || b.table_no.empty()) return Status::Ok();
  auto taken = table_taken(s, b.table_no, id);
  if (!taken.ok()) return taken.status();
  if (taken.value()) return Status::Error("Table " + b.table_no + " already has an open bill");
  return Status::Ok();
}

// The listing's text is taken as a bracketed list. With one match, "[{...}]" loses its first and
// last character to leave the object. Fewer than three characters, such as "[]", means the bill is
// gone or deleted.
Result<RawJson> record_json(db::Session& s, std::int64_t id) {
  auto list = records::list_invoices(s, " AND `invoices`.`id` = ?", {id});
  if (!list.ok()) return list.status();
  const std::string& t = list.value().text;
  if (t.size() < 3) return Status::Error(kNoBill);
  return RawJson{t.substr(1, t.size() - 2)};
}

// The line fields of the page's bill that a store takes: customer and paid.
void take_record_fields(const Json& j, BillsCollection::Stored& b) {
  b.customer_name = text_member(j, "CustomerName");
  b.customer_address = text_member(j, "CustomerAddress");
  auto it = j.find("Paid");
  // Only a JSON boolean true counts as paid; 1 or "true" leave it false.
  b.paid = it != j.end() && it->is_boolean() && it->get<bool>();
}

// Data must be an object. It is written again with dump(), so the text checked, decoded and stored
// is compact whatever the page's formatting was.
Result<std::string> data_text(const Json& j) {
  auto it = j.find("Data");
  if (it == j.end() || !it->is_object()) return Status::Error("The bill could not be stored: it has no details.");
  std::string text = it->dump();
  if (Status st = bills::check_rules(text); !st.ok()) return st;
  return text;
}

// Asks bills::needs_number whether moving to `to` calls for an invoice number. If so, reads the
// numbering settings and issues one for this row's id into the document before store() writes it.
// Any writes made on `s` belong to the caller's transaction and roll back with it.
Status issue_if_needed(db::Session& s, BillsCollection::Stored& b, State to) {
  if (!bills::needs_number(b.bill, to)) return Status::Ok();
  auto n = records::numbering(s);
  if (!n.ok()) return n.status();
  auto number = records::issue_number(s, n.value().prefix, n.value().start, b.id);
  if (!number.ok()) return number.status();
  b.bill.invoice_number = number.value();
  return Status::Ok();
}

Json round_json(const bills::Round& r) {
  // Only each line's id, title, name and quantity go to the answer, beside the round's KOT number
  // and time.
  Json lines = Json::array();
  for (const auto& l : r.lines)
    lines.push_back(Json{{"id", l.product_id}, {"title", l.title}, {"name", l.name}, {"quantity", l.quantity}});
  return Json{{"kot", r.kot}, {"at", r.at}, {"lines", lines}};
}

}  // namespace

namespace bills {
// The rules are checked first. The sent total is then converted to paise and must equal exactly
// the total worked out from the lines. A total that does not convert is refused like one that
// differs.
Status check_sent_bill(std::string_view data_json, double total_cost) {
  if (Status st = check_rules(data_json); !st.ok()) return st;
  auto figures = reports::bill_figures(data_json);
  auto sent = reports::to_paise(total_cost);
  if (!sent || *sent != figures.total)
    return Status::Error("The bill's total " + json::number(total_cost) + " does not follow from its lines (" +
                         reports::paise_text(figures.total) + ").");
  return Status::Ok();
}
}  // namespace bills

// The rupee column is the document's own paise total divided by 100; the page's total is never
// used. The version is raised on `b` before the UPDATE, so the caller's copy matches the row.
// `state` and `table_no` are copied out of the document so the queries on them can use columns.
// Zero changed rows means the bill was deleted after it was loaded.
Status BillsCollection::store(db::Session& s, Stored& b, const std::string& now) {
  std::string data = bills::encode(b.bill);
  double total = static_cast<double>(bills::total(b.bill)) / 100.0;
  b.version += 1;
  auto r = s.exec(
      "UPDATE `invoices` SET `updated_at`=?,`customer_name`=?,`customer_address`=?,`total_cost`=?,`paid`=?,`data`=?,"
      "`version`=?,`state`=?,`table_no`=? WHERE `id`=? AND `invoices`.`deleted_at` IS NULL",
      {std::string_view(now), std::string_view(b.customer_name), std::string_view(b.customer_address), total,
       static_cast<std::int64_t>(b.paid ? 1 : 0), std::string_view(data), b.version,
       std::string_view(bills::state_text(b.bill.state)), std::string_view(b.bill.table_no), b.id});
  if (!r.ok()) return r.status();
  if (r.value() == 0) return Status::Error(kNoBill);
  return Status::Ok();
}

Result<RawJson> BillsCollection::change(Id id, Id version, const Work& work) {
  auto s = db_->session();
  if (!s.ok()) return s.status();
  auto iid = static_cast<std::int64_t>(id.value);
  // Load, version check, work and store share one transaction, so an error from `work` or `store`
  // leaves the row and any numbers issued untouched.
  Status st = s.value().transaction([&]() -> Status {
    auto found = load(s.value(), iid);
    if (!found.ok()) return found.status();
    if (!found.value()) return Status::Error(kNoBill);
    Stored b = std::move(*found.value());
    // Example: the window holds version 4 while another window already stored 5; the call is
    // refused with kStaleBill and nothing is written.
    if (static_cast<std::uint64_t>(b.version) != version.value) return Status::Error(kStaleBill);
    if (Status w = work(s.value(), b); !w.ok()) return w;
    return store(s.value(), b, timetext::now_local_text());
  });
  if (!st.ok()) return st;
  // Read after commit, on the same session, outside the transaction; the callback fires only when
  // this read succeeds.
  return answer(record_json(s.value(), iid));
}

Status BillsCollection::SetNumbering(const std::string& prefix, const RawJson& start) {
  // The start number as the page reads it (parseInt: "007" is 7, "12abc" 12,
  // nothing is 0).
  std::string t = start.text;
  // The start may come as a JSON string or a number; a number is turned into text, and anything
  // else leaves no digits and a start of 0.
  Json j = Json::parse(t, nullptr, false);
  std::string digits = j.is_string() ? j.get<std::string>() : j.is_number() ? j.dump() : std::string();
  std::int64_t n = 0;
  // Leading spaces and tabs are skipped; text that is all blanks leaves `i` at npos and the loop
  // reads nothing.
  size_t i = digits.find_first_not_of(" \t");
  bool negative = false;
  // One sign is taken; "+" and "-" both move `i` past it.
  if (i != std::string::npos && (digits[i] == '-' || digits[i] == '+')) negative = digits[i++] == '-';
  // Digits are read up to the first non-digit. Reading stops once n reaches 10^17, so n*10+9 stays
  // far below the int64 limit. Examples: "  -12abc" gives -12, and a number 7.5 (text "7.5") gives
  // 7.
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9' && n < 100000000000000000LL; ++i)
    n = n * 10 + (digits[i] - '0');
  auto s = db_->session();
  if (!s.ok()) return s.status();
  return records::set_numbering(s.value(), {prefix, negative ? -n : n});
}

Result<RawJson> BillsCollection::OpenBill(const RawJson& draft) {
  Json j = parse_object(draft.text);
  if (j.is_null()) return Status::Error("The bill could not be opened: it is not a document.");
  auto data = data_text(j);
  if (!data.ok()) return data.status();
  auto decoded = bills::decode(data.value());
  if (!decoded.ok()) return decoded.status();
  Stored b;
  take_record_fields(j, b);
  b.bill = std::move(decoded).value();
  Bill& bill = b.bill;
  // A draft copied from another bill may carry kitchen and numbering history: sent counts, KOT
  // links, rounds, cancellations, an invoice number and merge links. All of it is cleared so the
  // new bill starts with none.
  for (auto& l : bill.lines) {
    l.sent = 0;
    l.kots.clear();
  }
  bill.rounds.clear();
  bill.cancellations.clear();
  bill.kot = 0;
  bill.invoice_number.clear();
  bill.merged_into.reset();
  bill.merged_from.clear();
  // A dine-in bill opens at the table. Every other order type is settled at once and, through
  // issue_if_needed below, may be numbered in the same transaction.
  bill.state = is_dine_in(bill) ? State::Open : State::Settled;
  bill.had_state = true;
  bill.opened_at = now_rfc3339();
  auto s = db_->session();
  if (!s.ok()) return s.status();
  Status st = s.value().transaction([&]() -> Status {
    if (Status t = refuse_taken(s.value(), bill, 0); !t.ok()) return t;
    std::string now = timetext::now_local_text();
    // The row is inserted with a 0 total and no data so its id is known. The number is issued
    // against that id, and store() then writes the document with version 1.
    auto ins = records::insert_invoice(s.value(), now, b.customer_name, b.customer_address, 0, b.paid, nullptr);
    if (!ins.ok()) return ins.status();
    b.id = s.value().last_insert_id();
    b.version = 0;
    if (Status n = issue_if_needed(s.value(), b, bill.state); !n.ok()) return n;
    return store(s.value(), b, now);
  });
  if (!st.ok()) return st;
  return answer(record_json(s.value(), b.id));
}

Result<RawJson> BillsCollection::SaveBill(const RawJson& sent) {
  Json j = parse_object(sent.text);
  if (j.is_null()) return Status::Error("The bill could not be stored: it is not a document.");
  auto data = data_text(j);
  if (!data.ok()) return data.status();
  auto edited = bills::decode(data.value());
  if (!edited.ok()) return edited.status();
  auto id_of = [&](const char* key) -> std::optional<Id> {
    auto it = j.find(key);
    // Only unsigned JSON integers count; a negative or fractional ID or Version is treated as
    // missing.
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    return Id{it->get<std::uint64_t>()};
  };
  auto id = id_of("ID");
  auto version = id_of("Version");
  if (!id || id->value == 0) return Status::Error("That bill was never opened; open it first.");
  if (!version) return Status::Error(kStaleBill);
  return change(*id, *version, [&](db::Session& s, Stored& b) -> Status {
    // Settled bills can still be edited; bills in a state that is_live rejects, other than
    // Settled, cannot be.
    if (!bills::is_live(b.bill.state) && b.bill.state != State::Settled)
      return Status::Error("This bill is closed and cannot be changed.");
    auto merged = bills::apply_edit(b.bill, edited.value());
    if (!merged.ok()) return merged.status();
    std::string table = edited.value().table_no;
    b.bill = std::move(merged).value();
    // The table is the page's choice while the bill has none (a new bill
    // takes its table on the first store); moving is MoveBill's.
    if (b.bill.table_no.empty() && !table.empty()) {
      b.bill.table_no = table;
      // The table check runs only while the bill is live; a settled bill holds no table.
      if (bills::is_live(b.bill.state))
        if (Status t = refuse_taken(s, b.bill, b.id); !t.ok()) return t;
    }
    // Customer and paid are taken from the page after the merge, so the page's values always win
    // for these fields.
    take_record_fields(j, b);
    return Status::Ok();
  });
}

Result<RawJson> BillsCollection::GetBill(Id id) {
  auto s = db_->session();
  if (!s.ok()) return s.status();
  return record_json(s.value(), static_cast<std::int64_t>(id.value));
}

Result<RawJson> BillsCollection::ListOpenBills() {
  auto s = db_->session();
  if (!s.ok()) return s.status();
  std::string out = "{\"rows\":[";
  bool first = true;
  // No date bound: open bills of earlier days are listed too.
  Status st = s.value().query(
      "SELECT `id`, `version`, `created_at`, `total_cost`, `customer_name`, `data` FROM `invoices` "
      "WHERE `state` IN ('open','printed') AND `invoices`.`deleted_at` IS NULL ORDER BY `id`",
      {}, [&](const db::Row& r) {
        // A row whose data does not decode is left out of the list without an error.
        auto b = bills::decode(r.is_null(5) ? std::string_view("{}") : r.text(5));
        if (!b.ok()) return;
        const Bill& bill = b.value();
        Json card{{"tableNo", bill.table_no},
                  {"orderType", bill.order_type},
                  {"state", bills::state_text(bill.state)},
                  {"openedAt", bill.opened_at},
                  {"kot", bill.kot},
                  {"invoice_number", bill.invoice_number},
                  {"kotCount", bill.rounds.size()}};
        if (!first) out.push_back(',');
        first = false;
        // The response text is built by hand around the card, so ID, Version and TotalCost come
        // from the columns rather than the document.
        out += "{\"ID\":" + std::to_string(r.integer(0)) + ",\"Version\":" + std::to_string(r.integer(1)) +
               ",\"CreatedAt\":\"" + timetext::stored_to_rfc3339(r.text(2)) + "\",\"TotalCost\":";
        json::append_number(out, r.real(3));
        out += ",\"CustomerName\":";
        json::append_string(out, r.text(4));
        out += ",\"Data\":" + card.dump() + "}";
      });
  if (!st.ok()) return st;
  return RawJson{out + "]}"};
}

Result<RawJson> BillsCollection::SendRound(Id id, Id version) {
  Json round;
  auto s0 = db_->session();
  if (!s0.ok()) return s0.status();
  // Nothing new: nothing is stored and the version stays.
  {
    // This first check runs outside a transaction. A bill with nothing new for the kitchen is
    // answered with a null round, without storing, raising the version or firing the callback.
    auto found = load(s0.value(), static_cast<std::int64_t>(id.value));
    if (!found.ok()) return found.status();
    if (!found.value()) return Status::Error(kNoBill);
    if (static_cast<std::uint64_t>(found.value()->version) != version.value) return Status::Error(kStaleBill);
    if (bills::next_round_lines(found.value()->bill).empty()) {
      auto rec = record_json(s0.value(), static_cast<std::int64_t>(id.value));
      if (!rec.ok()) return rec;
      return RawJson{"{\"round\":null,\"bill\":" + rec.value().text + "}"};
    }
  }
  auto r = change(id, version, [&](db::Session& s, Stored& b) -> Status {
    if (!bills::is_live(b.bill.state) && b.bill.state != State::Settled)
      return Status::Error("This bill is closed: nothing more goes to the kitchen.");
    // Checked again inside the transaction, because another window may have sent the same lines
    // since the first check.
    if (bills::next_round_lines(b.bill).empty()) return Status::Error(kStaleBill);
    // The KOT number is issued for today's local day, in the same transaction as the round it
    // labels.
    auto kot = records::issue_kot(s, today());
    if (!kot.ok()) return kot.status();
    round = round_json(bills::send_round(b.bill, kot.value(), now_rfc3339()));
    return Status::Ok();
  });
  if (!r.ok()) return r;
  return RawJson{"{\"round\":" + round.dump() + ",\"bill\":" + r.value().text + "}"};
}

Result<RawJson> BillsCollection::CancelLine(Id id, Id version, Id index, Id quantity, const std::string& reason) {
  Json cancellation;
  auto r = change(id, version, [&](db::Session&, Stored& b) -> Status {
    if (!bills::is_live(b.bill.state) && b.bill.state != State::Settled)
      return Status::Error("This bill is closed and cannot be changed.");
    // The quantity is passed as int64 and the line index unchanged; bills::cancel_line validates
    // both.
    auto c = bills::cancel_line(b.bill, index.value, static_cast<std::int64_t>(quantity.value), reason, now_rfc3339());
    if (!c.ok()) return c.status();
    const auto& v = c.value();
    cancellation = Json{{"kot", v.kot},       {"at", v.at},
                        {"id", v.product_id}, {"title", v.title},
                        {"name", v.name},     {"quantity", v.quantity},
                        {"reason", v.reason}, {"amount", static_cast<double>(v.amount) / 100.0}};
    return Status::Ok();
  });
  if (!r.ok()) return r;
  return RawJson{"{\"cancellation\":" + cancellation.dump() + ",\"bill\":" + r.value().text + "}"};
}

Result<RawJson> BillsCollection::MoveBill(Id id, Id version, const std::string& table) {
  return change(id, version, [&](db::Session& s, Stored& b) -> Status {
    // Settled bills cannot move. A table of nothing but spaces is refused.
    if (!bills::is_live(b.bill.state)) return Status::Error("Only an open bill can move to another table.");
    if (table.find_first_not_of(' ') == std::string::npos) return Status::Error("Choose the table to move to.");
    b.bill.table_no = table;
    // The bill's own id is excluded, so moving to the table it already holds is allowed.
    return refuse_taken(s, b.bill, b.id);
  });
}

Result<RawJson> BillsCollection::MergeBill(Id id, Id version, Id other_id, Id other_version) {
  // Refused before any session is opened.
  if (id.value == other_id.value) return Status::Error("A bill cannot be merged into itself.");
  return change(id, version, [&](db::Session& s, Stored& b) -> Status {
    if (!bills::is_live(b.bill.state)) return Status::Error("Only an open bill can take another one in.");
    // The other bill is loaded and checked against its own version inside the same transaction. It
    // must be live and still unnumbered.
    auto found = load(s, static_cast<std::int64_t>(other_id.value));
    if (!found.ok()) return found.status();
    if (!found.value()) return Status::Error(kNoBill);
    Stored other = std::move(*found.value());
    if (static_cast<std::uint64_t>(other.version) != other_version.value) return Status::Error(kStaleBill);
    if (!bills::is_live(other.bill.state)) return Status::Error("Only an open bill can be merged.");
    if (!other.bill.invoice_number.empty())
      return Status::Error("Bill " + other.bill.invoice_number + " is already printed with its own number.");
    // bills::merge edits both documents. The other bill is stored here with its version raised,
    // while change() stores `b` after this work returns. Only `b`'s record is returned.
    bills::merge(b.bill, b.id, other.bill, other.id);
    return store(s, other, timetext::now_local_text());
  });
}

Result<RawJson> BillsCollection::PrintBill(Id id, Id version) {
  return change(id, version, [&](db::Session& s, Stored& b) -> Status {
    if (b.bill.state == State::Cancelled || b.bill.state == State::Merged)
      return Status::Error("This bill is closed and cannot be printed as a bill.");
    // Open moves to Printed, and Printed and Settled keep their state, so a reprint still raises
    // the version. Number issuance is asked as for Printed in every case.
    if (b.bill.state == State::Open) b.bill.state = State::Printed;
    b.bill.had_state = true;
    return issue_if_needed(s, b, State::Printed);
  });
}

Result<RawJson> BillsCollection::SettleBill(Id id, Id version, bool paid, const std::string& payment_type) {
  return change(id, version, [&](db::Session& s, Stored& b) -> Status {
    if (b.bill.state == State::Cancelled || b.bill.state == State::Merged)
      return Status::Error("This bill is closed and cannot be settled.");
    b.bill.state = State::Settled;
    b.bill.had_state = true;
    // `paid` is always overwritten. An empty payment type keeps whatever the document already had.
    b.paid = paid;
    if (!payment_type.empty()) b.bill.doc["paymentType"] = payment_type;
    return issue_if_needed(s, b, State::Settled);
  });
}

Result<RawJson> BillsCollection::CancelBill(Id id, Id version, const std::string& reason) {
  return change(id, version, [&](db::Session&, Stored& b) -> Status {
    // Any state but Merged can be cancelled, a settled or already cancelled bill included.
    if (b.bill.state == State::Merged) return Status::Error("This bill was merged into another one.");
    b.bill.state = State::Cancelled;
    b.bill.had_state = true;
    if (!reason.empty()) b.bill.doc["cancelReason"] = reason;
    return Status::Ok();
  });
}

// Only a preview: nothing is reserved, and SendRound issues the number actually used.
Result<std::int64_t> BillsCollection::NextKotNumber() {
  auto s = db_->session();
  if (!s.ok()) return s.status();
  auto v = records::last_kot(s.value(), today());
  if (!v.ok()) return v;
  return v.value() + 1;
}

Status BillsCollection::ResetKot() {
  auto s = db_->session();
  if (!s.ok()) return s.status();
  return records::reset_kot(s.value(), today());
}

Status BillsCollection::AdoptKotCounter(Id counter) {
  // Checked before any session is opened; adoption runs in a transaction so its read and write are
  // not split by another writer.
  if (counter.value > 999999) return Status::Error("The KOT counter must be a whole number from 0 to 999999.");
  const auto last = static_cast<std::int64_t>(counter.value);
  auto s = db_->session();
  if (!s.ok()) return s.status();
  const std::string day = today();
  return s.value().transaction([&]() -> Status { return records::adopt_kot(s.value(), last, day).status(); });
}

Status BillsCollection::SetKotDaily(bool daily) {
  auto s = db_->session();
  if (!s.ok()) return s.status();
  return records::set_kot_daily(s.value(), daily);
}

}  // namespace pelmora
