#include "settings/sealed_store.h"

#include <cstdlib>

#ifndef PELMORA_DEFAULT_SEAL_KEY
#error "PELMORA_DEFAULT_SEAL_KEY must be defined by the build"
#endif

namespace pelmora {

SealedStore::SealedStore(std::string base_dir, std::string cache_dir, std::string key)
    : base_(std::move(base_dir)), cache_(std::move(cache_dir)), key_(std::move(key)) {}

std::string SealedStore::configured_key() {
  if (const char* k = std::getenv("PELMORA_SEAL_KEY"); k && *k) return k;
  return PELMORA_DEFAULT_SEAL_KEY;
}

Result<RawJson> SealedStore::ReadJson(const std::string&) { return Status::Error("settings store not built yet"); }
Status SealedStore::WriteJson(const std::string&, const RawJson&) { return Status::Error("settings store not built yet"); }

}  // namespace pelmora
