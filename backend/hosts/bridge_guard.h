// Request checks of the browser host: it answers only its own loopback
// address, and bridge calls only with the per-run token. Without these any web
// page the user opens could call the bridge (or read the token through DNS
// rebinding).
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

struct BridgeGuard {
  int port = 0;
  std::string token;

  // Host must be exactly 127.0.0.1:<port> or localhost:<port>.
  bool host_ok(std::string_view host) const;
  // An Origin, when sent, must be this host's own.
  bool origin_ok(std::string_view origin, bool present) const;
  // Constant-time comparison of the presented token.
  bool token_ok(std::string_view presented) const;
  // Content-Type must be application/json (parameters allowed).
  static bool json_content_type(std::string_view content_type);
};

// 128 random bits from the system's cryptographic source, as 32 hex digits.
std::string random_token();

// Puts the token into the served index.html as a meta element the page reads
// at start (never into a script file another site could include).
std::string inject_token(std::string_view index_html, std::string_view token);

}  // namespace pelmora
