// The sealed settings store: named JSON documents kept in the cache
// directory, one file per name, sealed with AES-256-GCM.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/status.h"

namespace pelmora {

// Lowercase hexadecimal SHA-256 of the bytes of `text` (64 characters).
std::string CalculateHash(std::string_view text);

namespace sealing {

// The text a document is stored as: members of every object in ascending
// byte order of their keys, one member or element per line, one more space
// of indent per level. `document` is JSON text; fails when it is not JSON.
Result<std::string> document_text(std::string_view document);

// Standard base64 (RFC 4648, padded, no line breaks).
std::string base64_encode(std::string_view bytes);
// Strict decoding: only the alphabet, padding only at the end, length a
// multiple of four, unused bits zero. Anything else fails, so no two texts
// decode to the same bytes.
Result<std::string> base64_decode(std::string_view text);

// base64(nonce(12) || AES-256-GCM(plain) || tag(16)); `key` must be 32 bytes.
Result<std::string> encrypt(std::string_view key, std::string_view plain);
Result<std::string> decrypt(std::string_view key, std::string_view sealed);

}  // namespace sealing

class SealedStore {
 public:
  // `key` is the seal key text; its bytes are the AES key (32 expected).
  SealedStore(std::string base_dir, std::string cache_dir, std::string key);

  // The stored document (JSON object text), null when no file exists for
  // the name or its text is not a JSON object, or a failure.
  Result<RawJson> ReadJson(const std::string& name);
  // Seals and stores `document` (a JSON object) under `name`. Writes of one
  // name take effect whole and in the order the calls came in.
  Status WriteJson(const std::string& name, const RawJson& document);

  // The full path of the file that holds `name`.
  std::string file_path(const std::string& name) const;

  // Called on the writing thread once a write has taken its place in its
  // name's queue (before it waits for the writes ahead of it), with the name
  // and its place (0, 1, 2, ... per name). Lets a caller see arrival order.
  void set_arrival_hook(std::function<void(const std::string& name, std::uint64_t place)> hook);

  // The configured seal key: PELMORA_SEAL_KEY when set, otherwise the key
  // chosen when the program was built.
  static std::string configured_key();

 private:
  // One queue of writes per name: a write takes the next ticket when it
  // arrives and writes when `serving` reaches it.
  struct WriteQueue {
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
    std::condition_variable turn;
  };

  Status make_directories() const;
  Status replace_file(const std::string& path, const std::string& content) const;

  std::string base_;
  std::string cache_;
  std::string key_;
  std::mutex queues_mu_;
  std::map<std::string, WriteQueue> queues_;
  std::function<void(const std::string&, std::uint64_t)> arrival_hook_;
};

}  // namespace pelmora
