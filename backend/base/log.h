// Two streams: diagnostic lines on standard output ("message error"), and the
// standard log on standard error with the local date and time in front
// ("2024/07/31 18:22:11 text"). Lines are written whole, so lines from calls
// running at the same time never interleave mid-line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::logging {

void out_line(std::string_view line);  // standard output
void out_text(std::string_view text);  // standard output, no line end added, in one piece
void err_line(std::string_view line);  // standard error, as is
void std_log(std::string_view text);   // standard error, dated

// "2024/07/31 18:22:11" in local time.
std::string log_stamp();

// "20240731T125211Z": a moment in UTC as part of a file name; sorts in time
// order and reads the same on every system.
std::string file_stamp(std::int64_t seconds_since_1970);
// The UTC calendar month of a moment, counted from year 0 (year * 12 + month - 1).
std::int64_t utc_month(std::int64_t seconds_since_1970);

}  // namespace pelmora::logging
