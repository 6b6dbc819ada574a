// The number series kept in the `counters` table: invoice numbers per prefix
// (the highest issued) and the KOT counter (the last sent). Reading the next
// number is one row, whatever the number of bills. Every function runs on
// the caller's session, inside its transaction when it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "records/database.h"

namespace pelmora::records {

// The highest number issued under `prefix`. A prefix never seen before
// (ending in a digit, say, which the upgrade's take-over cannot tell apart)
// is looked for once among every bill ever stored, and the result is kept.
Result<std::int64_t> series_highest(db::Session& s, std::string_view prefix);
// A number stored by a caller of the older methods moves every series it
// belongs to; a number already issued to another bill is refused.
Status note_issued(db::Session& s, std::string_view number, std::int64_t invoice_id);
// Issues the next number of `prefix` (at least `start` + 1) to the bill `id`.
Result<std::string> issue_number(db::Session& s, std::string_view prefix, std::int64_t start, std::int64_t id);

// The last KOT number sent (0 after a reset). `today` is the local day
// ("YYYY-MM-DD") the call happens on: with daily KOT numbers on, a counter
// last moved on another day reads 0, so the day's first round gets KOT 1.
// The counter's row keeps the day it last moved, so this stays one row.
Result<std::int64_t> last_kot(db::Session& s, std::string_view today);
Result<std::int64_t> issue_kot(db::Session& s, std::string_view today);
Status reset_kot(db::Session& s, std::string_view today);
// The page's own counter of older versions (CarryCounters.kot), taken once:
// the counter an old database is given at its first start is read from its
// bills and does not know of a "Reset" made since. True when taken now.
Result<bool> adopt_kot(db::Session& s, std::int64_t last, std::string_view today);
// Whether KOT numbers start again each day (kept with the counters, so it
// holds before the page has sent it after a restart).
Result<bool> kot_daily(db::Session& s);
Status set_kot_daily(db::Session& s, bool daily);

// The numbering the page last set: invoice prefix and start number.
struct Numbering {
  std::string prefix;
  std::int64_t start = 0;
};
Result<Numbering> numbering(db::Session& s);
Status set_numbering(db::Session& s, const Numbering& n);

}  // namespace pelmora::records
