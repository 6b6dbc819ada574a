// What the kitchen is sent and what it is told to take back, as pure
// functions over a bill: the service (bills_collection) only loads, stores
// and numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "records/bill.h"

namespace pelmora::bills {

// The lines of the next round: every line whose quantity is above what the
// kitchen has, for the difference, in the bill's order. Empty when nothing
// changed since the last round.
std::vector<RoundLine> next_round_lines(const Bill& bill);

// Records a round numbered `kot` sent at `at`: the kitchen now has every
// line's quantity, each line it carried lists the KOT, and the bill's first
// KOT is set when it had none. Answers the round (no lines: nothing done).
Round send_round(Bill& bill, std::int64_t kot, const std::string& at);

// Takes `quantity` of sent line `index` back for `reason`: the line is
// lowered (and removed when nothing of it is left), and the cancellation,
// under the last KOT that carried the line, is added to the history.
Result<Cancellation> cancel_line(Bill& bill, std::size_t index, std::int64_t quantity, const std::string& reason,
                                 const std::string& at);

// The page's edit of a stored bill, checked against it: a sent line may be
// raised but not lowered below what the kitchen has nor dropped (that is a
// cancellation). The edited lines get the stored kitchen marks; everything
// the page may not change (kitchen history, numbers, state, table) is
// taken from the stored bill.
Result<Bill> apply_edit(const Bill& stored, const Bill& edited);

// Brings `other`'s lines (a line of the same item and option is added to
// this one's) and kitchen history into `into`; `other` is closed as merged.
void merge(Bill& into, std::int64_t into_id, Bill& other, std::int64_t other_id);

// Whether a bill in this state can still be changed by the cashier.
bool is_live(State s);
// Whether this step must issue the bill's invoice number first.
bool needs_number(const Bill& bill, State to);

}  // namespace pelmora::bills
