#include "app/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace pelmora::logging {
namespace {
std::mutex g_mu;

void write_line(FILE* f, std::string_view line) {
  std::lock_guard<std::mutex> lock(g_mu);
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}
}  // namespace

std::string log_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

void out_line(std::string_view line) { write_line(stdout, line); }
void err_line(std::string_view line) { write_line(stderr, line); }
void std_log(std::string_view text) { write_line(stderr, log_stamp() + " " + std::string(text)); }

}  // namespace pelmora::logging
