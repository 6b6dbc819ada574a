// The cryptography the services need, from the system's own library:
// OpenSSL on Linux, CNG (bcrypt) on Windows. Both give the same bytes for the
// same key and nonce, so a file sealed on one system opens on the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace pelmora::platform::crypto {

constexpr size_t kAesKeySize = 32;
constexpr size_t kGcmNonceSize = 12;
constexpr size_t kGcmTagSize = 16;

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// Fills `out` from the system's cryptographic random source.
Status random_bytes(void* out, size_t size);

// AES-256-GCM without associated data: the cipher text followed by the
// 16-byte tag. `key` is 32 bytes, `nonce` 12.
Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plain);

struct Opened {
  bool authentic = false;  // false: altered, or sealed with another key
  std::string plain;       // only when authentic
};
// The reverse of aes256gcm_seal; `sealed` is cipher text and tag. Fails only
// when the library itself fails; a wrong tag is an answer, not a failure.
Result<Opened> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed);

}  // namespace pelmora::platform::crypto
