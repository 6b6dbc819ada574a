// Two streams: diagnostic lines on standard output ("message error"), and the
// standard log on standard error with the local date and time in front
// ("2024/07/31 18:22:11 text"). Lines are written whole, so lines from calls
// running at the same time never interleave mid-line.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::logging {

void out_line(std::string_view line);  // standard output
void out_text(std::string_view text);  // standard output, no line end added, in one piece
void err_line(std::string_view line);  // standard error, as is
void std_log(std::string_view text);   // standard error, dated

// "2024/07/31 18:22:11" in local time.
std::string log_stamp();

}  // namespace pelmora::logging
