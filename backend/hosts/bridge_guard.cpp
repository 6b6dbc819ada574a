#include "hosts/bridge_guard.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/crypto.h"

namespace pelmora {

bool BridgeGuard::host_ok(std::string_view host) const {
  std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool BridgeGuard::origin_ok(std::string_view origin, bool present) const {
  if (!present) return true;
  std::string p = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
}

bool BridgeGuard::token_ok(std::string_view presented) const {
  if (token.empty() || presented.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(token[i] ^ presented[i]);
  return diff == 0;
}

bool BridgeGuard::json_content_type(std::string_view ct) {
  std::string v(ct.substr(0, ct.find(';')));
  v.erase(std::remove_if(v.begin(), v.end(), [](unsigned char c) { return std::isspace(c); }), v.end());
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
  return v == "application/json";
}

std::string random_token() {
  unsigned char buf[16];
  if (!platform::crypto::random_bytes(buf, sizeof buf).ok())
    throw std::runtime_error("no random source for the bridge token");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buf) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string inject_token(std::string_view index_html, std::string_view token) {
  std::string html(index_html);
  std::string meta = "<meta name=\"pelmora-bridge-token\" content=\"" + std::string(token) + "\">";
  auto pos = html.find("</head>");
  if (pos == std::string::npos) return meta + html;
  html.insert(pos, meta);
  return html;
}

}  // namespace pelmora
