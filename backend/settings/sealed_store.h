// The sealed settings store: named JSON documents kept in the cache
// directory, one file per name, sealed with AES-256-GCM.
#pragma once

#include <string>

#include "app/dispatcher.h"
#include "app/status.h"

namespace pelmora {

class SealedStore {
 public:
  // `key` is the seal key text; its bytes are the AES key (32 expected).
  SealedStore(std::string base_dir, std::string cache_dir, std::string key);

  // The stored document (JSON object text), null when no file exists for
  // the name, or a failure.
  Result<RawJson> ReadJson(const std::string& name);
  // Seals and stores `document` (a JSON object) under `name`.
  Status WriteJson(const std::string& name, const RawJson& document);

  // The configured seal key: PELMORA_SEAL_KEY when set, otherwise the key
  // chosen when the program was built.
  static std::string configured_key();

 private:
  std::string base_;
  std::string cache_;
  std::string key_;
};

}  // namespace pelmora
