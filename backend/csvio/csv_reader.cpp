/*
 * Reads records from CSV text in memory one at a time: next pulls physical lines through
 * read_line, splits them into fields and joins quoted fields across lines. When a rule is broken
 * it records the fault through fail_parse and returns Error. Position is kept across calls, so
 * after an error the next call starts at the following physical line, and the first good record
 * fixes the field count every later one must match.
 */
#include "csvio/csv_reader.h"

namespace pelmora::csv {

namespace {
constexpr const char* kBareQuote = "bare \" in non-quoted field";
constexpr const char* kQuote = "extraneous or missing \" in quoted field";
}  // namespace

bool Reader::read_line(Line& out) {
  if (pos_ >= data_.size()) return false;
  line_start_ = pos_;
  std::size_t nl = data_.find('\n', pos_);
  std::string_view raw;
  if (nl == std::string_view::npos) {
    raw = data_.substr(pos_);
    pos_ = data_.size();
    out.has_newline = false;
  } else {
    raw = data_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
    out.has_newline = true;
  }
  // CRLF counts as one line end; so does a CR that is the very last byte
  // (files cut off by editors that write CR line ends on the last line only).
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  out.body = raw;
  ++line_no_;
  return true;
}

void Reader::fail_parse(long long start_line, long long line, std::size_t column, Fault fault) {
  // UTF-8 continuation bytes take no column of their own.
  std::size_t chars = 1;
  // column is 1-based and in bytes, so only the bytes before it are counted, skipping those of the
  // form 10xxxxxx. For a line beginning é" with the bad quote at byte column 3, the two bytes of é
  // count once and char_column is 2.
  for (std::size_t i = line_start_; i + 1 < line_start_ + column && i < data_.size(); ++i)
    if ((static_cast<unsigned char>(data_[i]) & 0xC0) != 0x80) ++chars;
  failure_ = {fault, start_line, line, column, chars, expected_fields_};
  const char* what = fault == Fault::BareQuote ? kBareQuote : kQuote;
  if (start_line != line)
    error_ = "record on line " + std::to_string(start_line) + "; parse error on line " + std::to_string(line) +
             ", column " + std::to_string(column) + ": " + what;
  else error_ = "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

Reader::Outcome Reader::next(std::vector<std::string>& fields) {
  fields.clear();
  error_.clear();
  failure_ = {};
  Line ln;
  do {
    if (!read_line(ln)) return Outcome::End;
  } while (ln.body.empty());

  const long long record_line = line_no_;
  record_line_ = record_line;
  std::string_view rest = ln.body;
  std::size_t col = 1;  // column of rest.front() on the current physical line
  bool more_fields = true;
  while (more_fields) {
    if (rest.empty() || rest.front() != '"') {
      std::size_t comma = rest.find(',');
      std::string_view field = rest.substr(0, comma);
      if (std::size_t q = field.find('"'); q != std::string_view::npos) {
        // q is the quote's offset within the field, so its byte column is col + q; for a,b"c the
        // quote is at column 4.
        fail_parse(record_line, line_no_, col + q, Fault::BareQuote);
        return Outcome::Error;
      }
      fields.emplace_back(field);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
      col += comma + 1;
      continue;
    }

    // Quoted field: runs to the quote that is not doubled, across lines.
    rest.remove_prefix(1);
    col += 1;
    std::string value;
    for (;;) {
      std::size_t q = rest.find('"');
      if (q != std::string_view::npos) {
        value.append(rest.substr(0, q));
        rest.remove_prefix(q + 1);
        col += q + 1;
        // A doubled quote adds one quote and keeps the field open.
        if (!rest.empty() && rest.front() == '"') {
          value.push_back('"');
          rest.remove_prefix(1);
          col += 1;
          continue;
        }
        if (!rest.empty() && rest.front() == ',') {
          rest.remove_prefix(1);
          col += 1;
          fields.push_back(std::move(value));
          break;  // next field
        }
        if (rest.empty()) {
          fields.push_back(std::move(value));
          more_fields = false;
          break;
        }
        // col now stands just past the closing quote, so col - 1 is that quote's own column.
        fail_parse(record_line, line_no_, col - 1, Fault::Quote);
        return Outcome::Error;
      }
      if (!rest.empty() || ln.has_newline) {
        value.append(rest);
        col += rest.size();
        // read_line already stripped the CR of a CRLF, so a CRLF inside quotes is stored as LF.
        if (ln.has_newline) value.push_back('\n');
        if (read_line(ln)) {
          rest = ln.body;
          col = 1;
        } else {
          // With no line left, the next pass finds neither a quote nor a newline and reports the
          // unclosed field.
          rest = {};
          ln.has_newline = false;
        }
        continue;
      }
      // The data ended inside the quotes.
      fail_parse(record_line, line_no_, col, Fault::Quote);
      return Outcome::Error;
    }
  }

  if (expected_fields_ < 0) {
    expected_fields_ = static_cast<long>(fields.size());
  } else if (static_cast<long>(fields.size()) != expected_fields_) {
    error_ = "record on line " + std::to_string(record_line) + ": wrong number of fields";
    failure_ = {Fault::FieldCount, record_line, record_line, 0, 0, expected_fields_};
    return Outcome::Error;
  }
  return Outcome::Record;
}

}  // namespace pelmora::csv
