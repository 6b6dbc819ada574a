#include "hosts/linux/page_site.h"

namespace pelmora::desktop {

namespace {

constexpr std::string_view kOrigin = "pelmora://app";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_own_uri(std::string_view uri) {
  // WebKit hands URIs over with the scheme in lower case; the host of a
  // custom scheme keeps its case, so the comparison is exact. What follows
  // the host must end it: "pelmora://app@elsewhere/", "pelmora://app.example/"
  // and "pelmora://app:8080/" are other origins.
  if (uri.substr(0, kOrigin.size()) != kOrigin) return false;
  std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> decode_path(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return std::nullopt;
    int hi = hex_value(raw[i + 1]);
    int lo = hex_value(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

const EmbeddedFile* page_file_for(std::string_view method, std::string_view decoded_path) {
  if (method != "GET") return nullptr;
  return find_page_file(decoded_path);
}

SiteAnswer answer_foreign() {
  SiteAnswer a;
  a.status = 404;
  a.content_type = "text/plain; charset=utf-8";
  a.owned = "not found";
  return a;
}

}  // namespace pelmora::desktop
