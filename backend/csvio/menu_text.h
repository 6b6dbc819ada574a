// What spreadsheets write, read the way an owner means it: the file's
// encoding, amounts with rupee signs and Indian grouping, yes/no cells, and
// the nearest known name for a misspelt one. Also the cell spelling of the
// menu export, so that what is written here reads back the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::menutext {

// A file's bytes as UTF-8 text.
struct Decoded {
  std::string text;
  bool had_bom = false;    // a UTF-8 byte-order mark was removed
  bool from_1252 = false;  // not valid UTF-8, so read as Windows-1252
  bool binary = false;     // holds NUL bytes: not a text file at all
};
Decoded decode(std::string bytes);

bool valid_utf8(std::string_view s);
std::string windows_1252_to_utf8(std::string_view s);

// An amount as written in a cell: white space around, "₹", "Rs.", "Rs" or
// "INR" before, "/-" after, "%" after when `percent` is allowed, a minus
// sign, digits in Indian (2,50,000) or international (250,000) grouping and
// a decimal point. Nothing when the cell is not such a number.
std::optional<double> read_amount(std::string_view cell, bool percent);

// yes / no cells: "yes", "y", "true", "1" and "no", "n", "false", "0" (any
// letter case); nothing for anything else.
std::optional<bool> read_flag(std::string_view cell);

// The known name nearest to `name` when it is close enough to be a slip of
// the keyboard (letter case, or one or two letters off); nothing otherwise.
std::optional<std::string> nearest_name(std::string_view name, const std::vector<std::string>& known);

// Shortest spelling that reads back as the same double ("2.5", "150").
std::string number_text(double v);

// One CSV cell: quoted when it holds a comma, a quote, a line break, or
// white space at either end (which a reader would otherwise keep or lose).
void append_cell(std::string& out, std::string_view cell);

}  // namespace pelmora::menutext
