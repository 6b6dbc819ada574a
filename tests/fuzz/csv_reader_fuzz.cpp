// libFuzzer target for the import CSV reader: any bytes must end in records
// or errors without crashing, looping or reading out of bounds, and every
// file that reads cleanly must read back the same after being written out
// again with every field quoted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "csvio/csv_reader.h"

namespace {

using Records = std::vector<std::vector<std::string>>;
using pelmora::csv::Reader;

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "invariant broken: %s\n", why);
  std::abort();
}

// Reads everything; `clean` is false when any record was an error.
Records read_all(std::string_view in, bool& clean) {
  Reader r(in);
  Records out;
  std::vector<std::string> f;
  clean = true;
  size_t calls = 0;
  for (;;) {
    auto o = r.next(f);
    if (o == Reader::Outcome::End) break;
    // Every answer other than End consumes at least one line.
    if (++calls > in.size() + 1) fail("reader made no progress");
    if (o == Reader::Outcome::Error) {
      if (r.error().empty()) fail("error without a text");
      clean = false;
      continue;
    }
    if (!r.error().empty()) fail("record with an error text");
    if (!out.empty() && f.size() != out.front().size()) fail("record with another field count accepted");
    out.push_back(f);
  }
  // End is final.
  if (r.next(f) != Reader::Outcome::End) fail("End was not final");
  return out;
}

std::string quote_all(const Records& records, const char* line_end) {
  std::string out;
  for (auto& rec : records) {
    for (size_t i = 0; i < rec.size(); ++i) {
      if (i) out.push_back(',');
      out.push_back('"');
      for (char c : rec[i]) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
    }
    out += line_end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  bool clean = false;
  Records records = read_all(in, clean);
  if (!clean) return 0;

  // A CR inside a quoted value is data, but a CR LF pair there reads as LF,
  // so such values do not survive a round trip by design.
  for (auto& rec : records)
    for (auto& field : rec)
      if (field.find('\r') != std::string::npos) return 0;

  for (const char* end : {"\n", "\r\n"}) {
    std::string again = quote_all(records, end);
    bool clean_again = false;
    Records back = read_all(again, clean_again);
    if (!clean_again) fail("quoted copy did not read cleanly");
    if (back != records) fail("quoted copy read differently");
  }
  return 0;
}
