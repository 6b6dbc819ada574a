/*
 * Writes log lines to a sink given when a Log is made, with a locked standard-stream sink for the
 * hosts. It also formats moments as a local log stamp, a UTC file-name stamp and a UTC month
 * number. Each Log method builds the whole piece, including its line end, before a single sink
 * call, so a sink that writes each piece in one go keeps lines whole.
 */
#include "platform/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/system.h"

namespace pelmora::logging {
namespace {
// One lock for both streams, so a piece on stdout and one on stderr are never written at the same
// moment.
std::mutex g_mu;

void write_standard(Log::Stream stream, std::string_view text) {
  FILE* f = stream == Log::Stream::out ? stdout : stderr;
  std::lock_guard<std::mutex> lock(g_mu);
  std::fwrite(text.data(), 1, text.size(), f);
  // Flushed at once so a line is visible even if the process ends before the buffers would be
  // written.
  std::fflush(f);
}
}  // namespace

Log Log::standard() { return Log(write_standard); }

void Log::out_line(std::string_view line) const { sink_(Stream::out, std::string(line) + "\n"); }
void Log::out_text(std::string_view text) const { sink_(Stream::out, text); }
void Log::err_line(std::string_view line) const { sink_(Stream::err, std::string(line) + "\n"); }
// Example: text "ready" becomes "2024/07/31 18:22:11 ready\n" on the err stream.
void Log::std_log(std::string_view text) const { sink_(Stream::err, log_stamp() + " " + std::string(text) + "\n"); }

std::string log_stamp() {
  std::tm tm = platform::local_time(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

namespace {

// floor rounds down for moments before 1970 too, so rest is never negative; -1 falls on 1969-12-31
// with 23:59:59 left.
std::chrono::year_month_day utc_day(std::int64_t s, std::chrono::seconds* rest = nullptr) {
  using namespace std::chrono;
  sys_seconds t{seconds{s}};
  sys_days day = floor<days>(t);
  if (rest) *rest = t - day;
  return year_month_day{day};
}

}  // namespace

// Example: 90061 seconds is day 1 plus 3661 seconds, giving "19700102T010101Z".
std::string file_stamp(std::int64_t s) {
  std::chrono::seconds rest{};
  auto d = utc_day(s, &rest);
  std::chrono::hh_mm_ss<std::chrono::seconds> hms{rest};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02d%02d%02dZ", int(d.year()), unsigned(d.month()), unsigned(d.day()),
                int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
  return buf;
}

std::int64_t utc_month(std::int64_t s) {
  auto d = utc_day(s);
  // Example: any moment in January 1970 gives 1970 * 12 + 0 = 23640, and February gives 23641, so
  // consecutive months differ by one.
  return std::int64_t(int(d.year())) * 12 + unsigned(d.month()) - 1;
}

}  // namespace pelmora::logging
