/*
 * Carries out the bridge's request checks and makes the secrets they rely on. The Host and Origin
 * checks build their only accepted values from the bound port. origin_lines_ok reads the raw head
 * again so that an empty or repeated Origin is caught. The token and the launch codes are compared
 * by constant_time_equal, and LaunchCodes keeps issued codes under a mutex until each one is
 * redeemed.
 */
#include "hosts/bridge_guard.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/crypto.h"

namespace pelmora {

namespace {

// Takes as long for a near miss as for a far one, so timing tells nothing of
// the secret.
bool constant_time_equal(std::string_view secret, std::string_view presented) {
  // An empty secret matches nothing, so an unset token refuses every call; a length mismatch
  // returns at once, which reveals only the length.
  if (secret.empty() || presented.size() != secret.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(secret[i] ^ presented[i]);
  return diff == 0;
}

}  // namespace

bool BridgeGuard::host_ok(std::string_view host) const {
  std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool BridgeGuard::origin_ok(std::string_view origin, bool present) const {
  if (!present) return true;
  std::string p = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
}

bool BridgeGuard::origin_lines_ok(std::string_view head) const {
  int lines = 0;
  std::string_view value;
  // Starting after the first CRLF skips the request line; a line with no colon, such as the empty
  // one that ends the head, is passed over.
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    size_t start = at + 2;
    size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    at = end;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    constexpr std::string_view kOrigin = "origin";
    if (name.size() != kOrigin.size() || !std::equal(name.begin(), name.end(), kOrigin.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      continue;
    value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    ++lines;
  }
  // An empty Origin is sent by no page of this host; whatever sends one is
  // treated as the foreign page it may be.
  if (lines == 0) return true;
  return lines == 1 && !value.empty() && origin_ok(value, true);
}

bool BridgeGuard::token_ok(std::string_view presented) const { return constant_time_equal(token, presented); }

bool BridgeGuard::json_content_type(std::string_view ct) {
  // Everything from the first semicolon on is dropped and spaces are removed, so Application/JSON;
  // charset=utf-8 passes.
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

std::string LaunchCodes::issue() {
  // The code is made before the lock is taken, so no other caller waits on the random source while
  // the lock is held.
  std::string code = random_token();
  std::lock_guard lock(mutex_);
  unspent_.push_back(code);
  return code;
}

bool LaunchCodes::redeem(std::string_view code) {
  std::lock_guard lock(mutex_);
  for (auto it = unspent_.begin(); it != unspent_.end(); ++it) {
    if (constant_time_equal(*it, code)) {
      unspent_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace pelmora
