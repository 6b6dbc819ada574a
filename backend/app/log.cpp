/*
 * Writes log text to standard output or standard error through one process-wide mutex, flushing
 * after each write. Writes from different threads therefore never interleave. std_log puts a
 * local-time stamp in front.
 */
#include "app/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/system.h"

namespace pelmora::logging {
namespace {
std::mutex g_mu;

void write_text(FILE* f, std::string_view text, bool line_end) {
  std::lock_guard<std::mutex> lock(g_mu);
  std::fwrite(text.data(), 1, text.size(), f);
  if (line_end) std::fputc('\n', f);
  std::fflush(f);
}

void write_line(FILE* f, std::string_view line) { write_text(f, line, true); }
}  // namespace

std::string log_stamp() {
  std::tm tm = platform::local_time(std::time(nullptr));
  // The stamp is 19 characters plus the terminator, well within 32.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

void out_line(std::string_view line) { write_line(stdout, line); }
void out_text(std::string_view text) { write_text(stdout, text, false); }
void err_line(std::string_view line) { write_line(stderr, line); }
void std_log(std::string_view text) { write_line(stderr, log_stamp() + " " + std::string(text)); }

}  // namespace pelmora::logging
