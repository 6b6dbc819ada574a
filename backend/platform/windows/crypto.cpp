// The cryptography of Windows builds: CNG (bcrypt.dll), which every Windows
// since Vista has. AES-GCM here gives the same bytes as OpenSSL's for the same
// key and nonce.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "platform/crypto.h"

namespace pelmora::platform::crypto {

namespace {

// NTSTATUS values with the top bit set are errors, and those are negative.
bool failed(NTSTATUS s) { return s < 0; }

// Opens a CNG provider for the given algorithm id; on failure h stays null, and both sha256 and
// gcm_key check that before going on.
struct Algorithm {
  BCRYPT_ALG_HANDLE h = nullptr;
  Algorithm(const wchar_t* id) {
    if (failed(BCryptOpenAlgorithmProvider(&h, id, nullptr, 0))) h = nullptr;
  }
  ~Algorithm() {
    if (h) BCryptCloseAlgorithmProvider(h, 0);
  }
};

struct Key {
  BCRYPT_KEY_HANDLE h = nullptr;
  ~Key() {
    if (h) BCryptDestroyKey(h);
  }
};

// CNG types its input buffers as PUCHAR, so read-only views are passed through this cast.
PUCHAR u(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

Status check_sizes(std::string_view key, std::string_view nonce, size_t text_size) {
  if (key.size() != kAesKeySize) return Status::Error("the seal key must be exactly 32 characters long");
  if (nonce.size() != kGcmNonceSize) return Status::Error("the nonce must be 12 bytes");
  if (text_size > static_cast<size_t>(INT_MAX) - 64) return Status::Error("the document is too large to seal");
  return Status::Ok();
}

// An AES key in GCM mode, or a failure.
bool gcm_key(Algorithm& alg, Key& key, std::string_view bytes) {
  if (!alg.h) return false;
  // The chaining mode is set on the provider before the key is generated from it, so the key works
  // in GCM.
  static const wchar_t kGcm[] = BCRYPT_CHAIN_MODE_GCM;
  if (failed(BCryptSetProperty(alg.h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kGcm)),
                               sizeof kGcm, 0)))
    return false;
  return !failed(BCryptGenerateSymmetricKey(alg.h, &key.h, nullptr, 0, u(bytes), static_cast<ULONG>(bytes.size()), 0));
}

}  // namespace

Sha256Digest sha256(std::string_view text) {
  Sha256Digest digest{};
  Algorithm alg(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE hash = nullptr;
  // When the provider or the hash cannot be opened, the digest comes back as it was initialized,
  // with no error.
  if (alg.h && !failed(BCryptCreateHash(alg.h, &hash, nullptr, 0, nullptr, 0, 0))) {
    // Fed in pieces: a ULONG counts at most 4 GiB at a time.
    size_t done = 0;
    while (done < text.size()) {
      // Pieces are at most 1 << 30 bytes and done moves on by each piece, so a 3 GiB text is
      // hashed in three calls.
      ULONG n = static_cast<ULONG>(std::min<size_t>(text.size() - done, 1u << 30));
      BCryptHashData(hash, u(text.substr(done)), n, 0);
      done += n;
    }
    BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    BCryptDestroyHash(hash);
  }
  return digest;
}

Status random_bytes(void* out, size_t size) {
  // A size beyond ULONG_MAX is refused because the count is passed as a ULONG; a null handle with
  // BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system's default generator.
  if (size > ULONG_MAX || failed(BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                                                 BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return Status::Error("the system's random source failed");
  return Status::Ok();
}

Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plain) {
  if (Status s = check_sizes(key, nonce, plain.size()); !s.ok()) return s;
  Algorithm alg(BCRYPT_AES_ALGORITHM);
  Key k;
  if (!gcm_key(alg, k, key)) return Status::Error("sealing the document failed");
  // The result is the ciphertext followed by the tag: pbTag points just past the ciphertext, so
  // BCryptEncrypt writes the tag in place.
  std::string sealed(plain.size() + kGcmTagSize, '\0');
  auto* out = reinterpret_cast<PUCHAR>(sealed.data());
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = u(nonce);
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbTag = out + plain.size();
  info.cbTag = kGcmTagSize;
  ULONG written = 0;
  unsigned char dummy = 0;
  // An empty text passes a local byte in place of the view's pointer, so CNG is never handed a
  // null buffer for a zero-length input.
  if (failed(BCryptEncrypt(k.h, plain.empty() ? &dummy : u(plain), static_cast<ULONG>(plain.size()), &info, nullptr, 0,
                           plain.empty() ? &dummy : out, static_cast<ULONG>(plain.size()), &written, 0)) ||
      written != plain.size())
    return Status::Error("sealing the document failed");
  return sealed;
}

Result<Opened> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (Status s = check_sizes(key, nonce, sealed.size()); !s.ok()) return s;
  Opened result;
  // Input shorter than a tag comes back as the default Opened, the same way a tag mismatch does,
  // and not as an error.
  if (sealed.size() < kGcmTagSize) return result;
  size_t n = sealed.size() - kGcmTagSize;
  Algorithm alg(BCRYPT_AES_ALGORITHM);
  Key k;
  if (!gcm_key(alg, k, key)) return Status::Error("unsealing the document failed");
  std::string plain(n, '\0');
  // The last kGcmTagSize bytes are the tag; the n bytes before them are the ciphertext.
  std::string tag(sealed.substr(n));
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = u(nonce);
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbTag = u(tag);
  info.cbTag = kGcmTagSize;
  ULONG written = 0;
  unsigned char dummy = 0;
  NTSTATUS st = BCryptDecrypt(k.h, n ? u(sealed) : &dummy, static_cast<ULONG>(n), &info, nullptr, 0,
                              n ? reinterpret_cast<PUCHAR>(plain.data()) : &dummy, static_cast<ULONG>(n), &written, 0);
  // STATUS_AUTH_TAG_MISMATCH: altered, or another key.
  if (st == static_cast<NTSTATUS>(0xC000A002L)) return result;
  if (failed(st) || written != n) return Status::Error("unsealing the document failed");
  // Only a decryption that passed the tag check and wrote all n bytes is marked authentic.
  result.authentic = true;
  result.plain = std::move(plain);
  return result;
}

}  // namespace pelmora::platform::crypto
