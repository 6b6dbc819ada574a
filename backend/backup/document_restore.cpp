#include "backup/document_restore.h"

#include "backup/backup_service.h"
#include "platform/files.h"
#include "settings/sealed_store.h"

namespace pelmora::backup {

Status restore_document(const std::string& backups_dir, SealedStore& store, const std::string& name) {
  const std::string file = CalculateHash(name) + ".kvn";
  for (const auto& set : list_backups(backups_dir)) {
    auto bytes =
        platform::read_whole_file(platform::join_path(platform::join_path(set.path, "cache"), file), nullptr, 64 << 20);
    // A copy that does not open is refused by the store: try the next set.
    if (bytes && store.RestoreSealed(name, *bytes).ok()) return Status::Ok();
  }
  return Status::Error("No backup holds a readable copy of these settings.");
}

}  // namespace pelmora::backup
