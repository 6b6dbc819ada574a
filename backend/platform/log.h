// Where a service's lines go, handed to it at construction (as a database
// library takes its info log in its options), so a test reads what a service
// logged from a sink of its own instead of capturing the process's streams.
// Two streams: diagnostic lines on standard output ("message error"), and the
// standard log on standard error with the local date and time in front
// ("2024/07/31 18:22:11 text").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pelmora::logging {

class Log {
 public:
  enum class Stream { out, err };
  // Gets each piece whole, its line end included; may be called from any
  // thread at once.
  using Sink = std::function<void(Stream, std::string_view text)>;

  explicit Log(Sink sink) : sink_(std::move(sink)) {}
  // The process's standard output and error, what the hosts use. Pieces are
  // written whole, so lines from calls running at the same time never
  // interleave mid-line.
  static Log standard();

  void out_line(std::string_view line) const;  // standard output
  void out_text(std::string_view text) const;  // standard output, no line end added, in one piece
  void err_line(std::string_view line) const;  // standard error, as is
  void std_log(std::string_view text) const;   // standard error, dated

 private:
  Sink sink_;
};

// "2024/07/31 18:22:11" in local time.
std::string log_stamp();

// "20240731T125211Z": a moment in UTC as part of a file name; sorts in time
// order and reads the same on every system.
std::string file_stamp(std::int64_t seconds_since_1970);
// The UTC calendar month of a moment, counted from year 0 (year * 12 + month - 1).
std::int64_t utc_month(std::int64_t seconds_since_1970);

}  // namespace pelmora::logging
