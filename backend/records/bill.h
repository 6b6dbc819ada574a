// A bill as the backend reads and writes it: the invoice's `Data` document
// taken apart into its lines, kitchen rounds, cancellations and numbers, and
// put back together with every key it had, in the order it had them (keys
// this program does not know stay as they were). Amounts are in paise; the
// bill's total comes from the one arithmetic the reports use
// (reports::bill_figures), which is the page's invoiceTotal.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "reports/money.h"

namespace pelmora::bills {

using Json = nlohmann::ordered_json;
using reports::Paise;

enum class State { Open, Printed, Settled, Cancelled, Merged };
const char* state_text(State s);
// A document without `state` (or with one this program does not know) is a
// finished bill of an older version.
State state_of(std::string_view text);

struct Line {
  Json product_id;  // the line's `id` as stored (null when missing)
  std::string name;
  std::string title;
  std::int64_t quantity = 0;  // whole units
  std::int64_t sent = 0;      // what the kitchen has
  std::vector<std::int64_t> kots;
  Paise price = 0;
  Paise discount = 0;         // per unit
  Paise service = 0;          // once per line
  Json raw = Json::object();  // every key as stored, in its order
  bool same_item(const Line& o) const { return product_id == o.product_id && title == o.title; }
};

struct RoundLine {
  Json product_id;
  std::string title;
  std::string name;
  std::int64_t quantity = 0;
};

struct Round {
  std::int64_t kot = 0;
  std::string at;  // RFC 3339
  std::vector<RoundLine> lines;
};

struct Cancellation {
  std::int64_t kot = 0;
  std::string at;
  Json product_id;
  std::string title;
  std::string name;
  std::int64_t quantity = 0;
  std::string reason;
  Paise amount = 0;
};

struct Bill {
  Json doc = Json::object();  // the whole document as read; encode() writes the fields below into it
  std::vector<Line> lines;
  std::vector<Round> rounds;
  std::vector<Cancellation> cancellations;
  State state = State::Open;
  bool had_state = false;  // the document named its state
  std::string opened_at;
  std::string invoice_number;
  std::int64_t kot = 0;  // the first KOT's number
  std::string table_no;
  std::string order_type;
  std::optional<std::int64_t> merged_into;
  std::vector<std::int64_t> merged_from;
};

// The document of a stored or sent bill. Fails on text that is not a JSON
// object; values of the wrong kind read as today's readers read them (a
// missing or null quantity is 0).
Result<Bill> decode(std::string_view data_json);
// The document's text: the keys it was read with, in their order, with the
// fields above written into them; the kitchen's keys follow once it has any.
std::string encode(const Bill& bill);

// The bill's total in paise, by the bill's own arithmetic.
Paise total(const Bill& bill);
// What `quantity` units of a line come to, its service charge included once.
Paise line_amount(const Line& line, std::int64_t quantity);

// Refuses what no bill may hold, with a text for the cashier: a document
// that is not an object, a quantity outside 1..999, a negative price,
// discount, rate or charge.
Status check_rules(std::string_view data_json);

}  // namespace pelmora::bills
