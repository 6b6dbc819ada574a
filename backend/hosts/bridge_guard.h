// Request checks of the loopback bridge: it answers only its own loopback
// address, and bridge calls only with the per-run token. Without these any web
// page the user opens could call the bridge (or read the token through DNS
// rebinding).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

struct BridgeGuard {
  int port = 0;
  std::string token;

  // Host must be exactly 127.0.0.1:<port> or localhost:<port>.
  bool host_ok(std::string_view host) const;
  // An Origin, when sent, must be this host's own.
  bool origin_ok(std::string_view origin, bool present) const;
  // The same judged on the request's head as it came (request line and
  // header lines, CRLF-separated): the HTTP library drops a header line with
  // an empty value and keeps the first of two, so an empty Origin or a second
  // one would otherwise pass unseen. No Origin line passes; one line must
  // name this host; an empty one, or more than one, is foreign.
  bool origin_lines_ok(std::string_view head) const;
  // Constant-time comparison of the presented token.
  bool token_ok(std::string_view presented) const;
  // Content-Type must be application/json (parameters allowed).
  static bool json_content_type(std::string_view content_type);
};

// 128 random bits from the system's cryptographic source, as 32 hex digits.
std::string random_token();

// One-time codes that hand the session token to a page. The page is opened at
// http://127.0.0.1:PORT/#launch=CODE: a fragment never reaches a server or a
// log, and once the page has exchanged the code, a copy of the address (in a
// command line other users can read, say) is worth nothing. The token itself
// never appears in a served document.
class LaunchCodes {
 public:
  // A fresh code, valid for one exchange.
  std::string issue();
  // True the first time an issued code is presented, never again.
  bool redeem(std::string_view code);

 private:
  std::mutex mutex_;
  std::vector<std::string> unspent_;
};

}  // namespace pelmora
