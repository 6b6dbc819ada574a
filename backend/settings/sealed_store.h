// The sealed settings store: named JSON documents kept in the cache
// directory, one file per name, sealed with AES-256-GCM.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/bridge_types.h"
#include "base/status.h"
#include "platform/log.h"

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
  SealedStore(std::string base_dir, std::string cache_dir, std::string key,
              logging::Log log = logging::Log::standard());

  // The stored document (JSON object text), null when no file exists for
  // the name or its text is not a JSON object, or a failure. A file that
  // does not open with the key is damaged: it is moved aside (kept, named
  // with the time) and the read fails with a text that says where it is; so
  // does every read until the owner chooses what replaces it.
  Result<RawJson> ReadJson(const std::string& name);
  // Seals and stores `document` (a JSON object, null refused) under `name`.
  // Writes of one name take effect whole and in the order the calls came in.
  // Refused while the name's document is damaged and nothing has replaced
  // it, so defaults never land over the owner's data unasked.
  Status WriteJson(const std::string& name, const RawJson& document);
  // The owner's choice to go on without the damaged document: stores an
  // empty one so the page's defaults can be saved again. The damaged file
  // stays where it was put. Nothing happens when the name is not damaged.
  Status StartJsonAfresh(const std::string& name);
  // Stores sealed bytes taken from a backup as the name's file, once they
  // open with the key (any damaged copy is kept).
  Status RestoreSealed(const std::string& name, const std::string& sealed);

  // The kept damaged file of `name` (the newest), when its document is
  // damaged and nothing has replaced it yet.
  std::optional<std::string> unresolved_damage(const std::string& name) const;

  // Removes temporary files a crash left in the cache directory.
  void remove_leftovers() const;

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
  // Runs `work` in the name's turn: after every write that came before it.
  // `meanwhile` runs once the place is taken, before the wait.
  Status in_turn(const std::string& name, const std::function<Status()>& work,
                 const std::function<void()>& meanwhile = {});
  Status check_not_damaged(const std::string& name) const;
  std::string damaged_text(const std::string& name, const std::string& kept, const std::string& why) const;
  Status replace_file(const std::string& path, const std::string& content) const;

  std::string base_;
  std::string cache_;
  std::string key_;
  logging::Log log_;
  std::mutex queues_mu_;
  std::map<std::string, WriteQueue> queues_;
  std::function<void(const std::string&, std::uint64_t)> arrival_hook_;
};

}  // namespace pelmora
