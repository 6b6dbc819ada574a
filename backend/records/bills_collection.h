// BillsCollection: a bill's life at the counter and the tables. Open,
// edit, send rounds to the kitchen, take items back, move, merge, print,
// settle and cancel, each one transaction that checks the version the
// window holds (a window with an older copy is refused and reloads), stores
// the document with its state, and issues the numbers it needs in the same
// transaction. Totals are worked out here, never taken from the page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/bridge_types.h"
#include "base/status.h"
#include "records/bill.h"
#include "records/database.h"
#include "records/time_text.h"

namespace pelmora {

// The text of a refused store from an out-of-date copy.
extern const char* const kStaleBill;

class BillsCollection {
 public:
  explicit BillsCollection(std::shared_ptr<db::Database> db) : db_(std::move(db)) {}

  // The invoice prefix and start number of the settings (the page sends them
  // whenever they load or change); `start` is read as the page reads it.
  Status SetNumbering(const std::string& prefix, const RawJson& start);

  // {CustomerName, CustomerAddress, Paid, Data}: a dine-in bill at a table
  // that already has one is refused; other order types are numbered at once.
  Result<RawJson> OpenBill(const RawJson& draft);
  // {ID, Version, CustomerName, CustomerAddress, Paid, Data}.
  Result<RawJson> SaveBill(const RawJson& bill);
  Result<RawJson> GetBill(Id id);
  // Open and printed bills of any day, card data only: {"rows": [...]}.
  Result<RawJson> ListOpenBills();
  // {"bill": ..., "round": {...} | null}.
  Result<RawJson> SendRound(Id id, Id version);
  // {"bill": ..., "cancellation": {...}}.
  Result<RawJson> CancelLine(Id id, Id version, Id index, Id quantity, const std::string& reason);
  Result<RawJson> MoveBill(Id id, Id version, const std::string& table);
  Result<RawJson> MergeBill(Id id, Id version, Id other_id, Id other_version);
  Result<RawJson> PrintBill(Id id, Id version);
  Result<RawJson> SettleBill(Id id, Id version, bool paid, const std::string& payment_type);
  Result<RawJson> CancelBill(Id id, Id version, const std::string& reason);
  Result<std::int64_t> NextKotNumber();
  Status ResetKot();
  // The page's stored KOT counter of an older version, taken once per
  // database (later calls change nothing): after an upgrade the next KOT
  // follows the counter the cashier saw, a "Reset" included. `last` is the
  // last KOT sent, 0 to 999999.
  Status AdoptKotCounter(Id last);
  // The settings' "Start KOT numbers again each day": the first round sent
  // on a new local day (from the PC's midnight) gets KOT 1.
  Status SetKotDaily(bool daily);

  // The clock the KOT day is read from; the system's unless a test sets one.
  void set_clock(std::function<timetext::Instant()> clock) { clock_ = std::move(clock); }

  // Called after a bill is stored; set before any call.
  void on_bill_saved(std::function<void()> fn) { bill_saved_ = std::move(fn); }

  // A bill as stored, for one transaction's work.
  struct Stored {
    std::int64_t id = 0;
    std::int64_t version = 0;
    std::string customer_name, customer_address;
    bool paid = false;
    bills::Bill bill;
  };

 private:
  using Work = std::function<Status(db::Session&, Stored&)>;
  // Loads the live bill `id` at `version` (refusing another), runs `work`
  // on it and stores it with the next version, all in one transaction.
  Result<RawJson> change(Id id, Id version, const Work& work);
  Status store(db::Session& s, Stored& b, const std::string& now);
  Result<RawJson> answer(Result<RawJson> r) {
    if (r.ok() && bill_saved_) bill_saved_();
    return r;
  }
  std::string today() const { return timetext::local_day_text(clock_ ? clock_() : timetext::now()); }
  std::shared_ptr<db::Database> db_;
  std::function<void()> bill_saved_;
  std::function<timetext::Instant()> clock_;
};

namespace bills {
// The checks the older bound methods make too: the rules of a bill, and a
// total that follows from its lines (`total_cost` in rupees).
Status check_sent_bill(std::string_view data_json, double total_cost);
}  // namespace bills

}  // namespace pelmora
