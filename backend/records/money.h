// Money as the reports count it: whole paise in 64-bit integers, so that sums
// over a year of bills carry no floating drift. Amounts enter as the doubles
// the page stores, rounded by the bill's own rule (nearest paisa of the exact
// binary value, exact ties away from zero), the rule of the page's roundMoney.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelmora::reports {

using Paise = std::int64_t;

// The nearest paisa to `rupees`; nothing for NaN, infinities and amounts
// beyond what 64-bit paise hold.
std::optional<Paise> to_paise(double rupees);

// "1234.50", "-0.13", "0.00": two decimals, no separators, no currency sign.
std::string paise_text(Paise p);

// A GST rate kept in hundredths of a percent (5 % is 500), so that 2.5 + 2.5
// and 5 land on one row.
using RateKey = std::int64_t;
RateKey rate_key(double percent);
// "5", "12", "0.25": the rate as a plain number.
std::string rate_text(RateKey key);

}  // namespace pelmora::reports
