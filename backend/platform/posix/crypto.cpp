// The cryptography of Linux builds: OpenSSL's libcrypto.
#include <climits>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/crypto.h"

namespace pelmora::platform::crypto {

namespace {

// Views a string's characters as the unsigned bytes OpenSSL takes.
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Frees the context on every return path. ctx may be null if allocation failed, and callers test
// it before use.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

Status check_sizes(std::string_view key, std::string_view nonce, size_t text_size) {
  if (key.size() != kAesKeySize) return Status::Error("the seal key must be exactly 32 characters long");
  if (nonce.size() != kGcmNonceSize) return Status::Error("the nonce must be 12 bytes");
  // Keeps the size and the size plus the tag within an int, since OpenSSL takes lengths as int and
  // the casts below rely on it.
  if (text_size > static_cast<size_t>(INT_MAX) - 64) return Status::Error("the document is too large to seal");
  return Status::Ok();
}

}  // namespace

Sha256Digest sha256(std::string_view text) {
  Sha256Digest digest{};
  unsigned int len = 0;
  // The length written is not read: the digest array is sized for SHA-256.
  EVP_Digest(text.data(), text.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

Status random_bytes(void* out, size_t size) {
  // Sizes above INT_MAX are refused instead of being cut short by the cast to int.
  if (size > static_cast<size_t>(INT_MAX) || RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) != 1)
    return Status::Error("the system's random source failed");
  return Status::Ok();
}

Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plain) {
  if (Status s = check_sizes(key, nonce, plain.size()); !s.ok()) return s;
  // Output layout is the ciphertext, the same length as plain, followed by the tag; aes256gcm_open
  // reads the tag back from the end.
  std::string sealed(plain.size() + kGcmTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  CipherCtx c;
  int len = 0, fin = 0;
  // The IV length must be set between choosing the cipher and giving the key and nonce, which is
  // why initialisation happens twice.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(c.ctx, out, &len, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, out + len, &fin) != 1 || static_cast<size_t>(len + fin) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out + plain.size()) != 1)
    return Status::Error("sealing the document failed");
  return sealed;
}

Result<Opened> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed) {
  // Here the size checked is the sealed size, which is at least the plaintext size.
  if (Status s = check_sizes(key, nonce, sealed.size()); !s.ok()) return s;
  Opened result;
  // Input shorter than a tag is not treated as a failure: the result comes back without authentic
  // set, like a tag mismatch.
  if (sealed.size() < kGcmTagSize) return result;
  size_t n = sealed.size() - kGcmTagSize;
  std::string plain(n, '\0');
  unsigned char dummy = 0;
  // The dummy byte gives OpenSSL a buffer to point at when there is no ciphertext to decrypt.
  auto* out = n ? reinterpret_cast<unsigned char*>(plain.data()) : &dummy;
  unsigned char tag[kGcmTagSize];
  for (size_t i = 0; i < kGcmTagSize; ++i) tag[i] = static_cast<unsigned char>(sealed[n + i]);
  CipherCtx c;
  int len = 0, fin = 0;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(c.ctx, out, &len, bytes(sealed), static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag) != 1)
    return Status::Error("unsealing the document failed");
  // A failed final step means the tag did not match (wrong key, nonce or altered bytes). That is
  // reported as an unauthentic result, not an error, and the decrypted bytes are discarded.
  if (EVP_DecryptFinal_ex(c.ctx, out + len, &fin) != 1) return result;
  result.authentic = true;
  result.plain = std::move(plain);
  return result;
}

}  // namespace pelmora::platform::crypto
