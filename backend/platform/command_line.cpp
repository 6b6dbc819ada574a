#include "platform/process.h"

namespace pelmora::process {

namespace {

// Backslashes count only before a quote: 2n backslashes and a quote are n
// backslashes and the quote's own meaning; 2n+1 and a quote are n and a
// literal quote.
void append_quoted(std::string& out, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out.push_back('"');
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // The closing quote follows: double the trailing backslashes.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
}

}  // namespace

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line;
  // The program name is split by simpler rules (no backslash escapes): a
  // quoted name ends at the next quote, and a name can hold no quote.
  if (program.find_first_of(" \t") != std::string::npos || program.empty()) {
    line = "\"" + program + "\"";
  } else {
    line = program;
  }
  for (const auto& a : args) {
    line.push_back(' ');
    append_quoted(line, a);
  }
  return line;
}

}  // namespace pelmora::process
