#include "base/spaces.h"

namespace pelmora::text {
namespace {

bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space beyond ASCII, as UTF-8: NEL, no-break space, ogham space mark,
// the typographic spaces, line and paragraph separators, narrow no-break,
// medium mathematical and ideographic spaces.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Every wide space begins and ends with a byte of 0x80 or more, so a cell
// that begins (or ends) with an ASCII byte needs no look at the table: the
// import trims every cell of every line, and most are plain ASCII.
size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s.front());
  if (c < 0x80) return ascii_space(c) ? 1 : 0;
  for (auto w : kWideSpaces)
    if (s.substr(0, w.size()) == w) return w.size();
  return 0;
}

size_t space_at_back(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s.back());
  if (c < 0x80) return ascii_space(c) ? 1 : 0;
  for (auto w : kWideSpaces)
    if (s.size() >= w.size() && s.substr(s.size() - w.size()) == w) return w.size();
  return 0;
}

}  // namespace

std::string_view trim_space(std::string_view s) {
  while (size_t n = space_at_front(s)) s.remove_prefix(n);
  while (size_t n = space_at_back(s)) s.remove_suffix(n);
  return s;
}

}  // namespace pelmora::text
