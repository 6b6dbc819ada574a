// A strict CSV reader for the menu import files.
//
// Rules, all of them on purpose:
// - Fields are separated by ","; a field that begins with a double quote is
//   quoted: inside it commas and line breaks are data and "" is one quote.
// - A double quote inside a field that does not begin with one is an error
//   ("bare quote"); so is anything but ",", a line end or the end of the data
//   after a closing quote, and a quoted field that never closes.
// - Lines end in LF or CRLF; CRLF inside a quoted field is read as LF. A lone
//   CR elsewhere is data, except one just before the end of the data.
// - Lines with nothing on them are skipped. Leading spaces are data.
// - The first record fixes the field count; every later record must have
//   exactly as many fields.
// - A byte-order mark is not special: it stays in the first field.
//
// The reader works on text that is already in memory (import files are a
// menu, a few hundred kilobytes at most).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::csv {

class Reader {
 public:
  enum class Outcome { Record, End, Error };

  explicit Reader(std::string_view data) : data_(data) {}

  // Reads the next record into `fields`. After Error, error() says why and
  // `fields` holds what was read of the bad record; reading on continues with
  // the next physical line.
  Outcome next(std::vector<std::string>& fields);

  // "parse error on line 3, column 7: bare \" in non-quoted field",
  // "record on line 4: wrong number of fields", ...
  const std::string& error() const { return error_; }

  // Physical lines consumed so far (1-based number of the last one).
  long long line() const { return line_no_; }

  // The last error by its parts, for messages an owner can read: the line
  // the record began on, where the parse stopped (0 for a field count), and
  // which rule was broken.
  enum class Fault { None, BareQuote, Quote, FieldCount };
  struct Failure {
    Fault fault = Fault::None;
    long long record_line = 0;
    long long line = 0;
    std::size_t column = 0;       // in bytes, as error() says it
    std::size_t char_column = 0;  // in characters, as an editor shows it
    long expected_fields = 0;
  };
  const Failure& failure() const { return failure_; }

  // The line the last record began on.
  long long record_line() const { return record_line_; }

  // Bytes consumed so far, for progress.
  std::size_t offset() const { return pos_; }

 private:
  struct Line {
    std::string_view body;  // without its LF / CRLF
    bool has_newline = false;
  };
  bool read_line(Line& out);
  void fail_parse(long long start_line, long long line, std::size_t column, Fault fault);

  std::string_view data_;
  std::size_t pos_ = 0;
  long long line_no_ = 0;
  long long record_line_ = 0;
  std::size_t line_start_ = 0;  // offset of the current physical line
  long expected_fields_ = -1;   // fixed by the first record
  std::string error_;
  Failure failure_;
};

}  // namespace pelmora::csv
