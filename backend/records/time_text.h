// Times as the database stores them: local time with the zone offset and a
// trimmed fraction ("2024-07-31 18:22:11.5+05:30"), and as the page sees them
// (RFC 3339, "Z" for a zero offset).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace pelmora::timetext {

// Nanoseconds since the Unix epoch.
using Instant = std::int64_t;

Instant now();

// Stored form of an instant in the process's local zone.
std::string to_local_text(Instant t);
inline std::string now_local_text() { return to_local_text(now()); }

// The "+hh:mm" / "-hh:mm" offset that to_local_text writes for `t`.
std::string local_offset_text(Instant t);

// "YYYY-MM-DD", the local date of `t` as stored times begin with it; empty
// when that date is not in the four-digit years, where text order would no
// longer be time order.
std::string local_day_text(Instant t);

// Stored text -> RFC 3339 for the page: the space becomes "T" and a zero
// offset becomes "Z". Text in another shape is passed through.
std::string stored_to_rfc3339(std::string_view stored);
void append_stored_as_rfc3339(std::string& out, std::string_view stored);

// Strict RFC 3339 date-time: date "T" time-with-seconds, optional fraction,
// then "Z" or ±hh:mm. Nothing when it does not parse.
std::optional<Instant> parse_rfc3339(std::string_view text);

// The range of days a bill list or a report covers, from the bounds the page
// sends (RFC 3339: midnight of the first day and of the last). `until` is one
// day after the last bound, so the last day counts whole. A bound that is not
// a real date and time (30 February, month 13, a five-digit year, words) is
// refused in words the screen shows; an empty one sets no limit where `open`
// allows it.
struct DayRange {
  std::optional<Instant> from, until;
};
Result<DayRange> read_day_range(std::string_view from, std::string_view to, bool open);

// Reads a stored time ("YYYY-MM-DD HH:MM:SS[.f]±hh:mm"; "T" and "Z" are
// accepted as well) as an instant.
std::optional<Instant> parse_stored(std::string_view text);

}  // namespace pelmora::timetext
