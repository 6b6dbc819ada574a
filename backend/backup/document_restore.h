// One settings document back from the backups, without touching the bills:
// what the owner needs when only that document's file is damaged.
#pragma once

#include <string>

#include "base/status.h"

namespace pelmora {
class SealedStore;
}

namespace pelmora::backup {

// Stores the copy of `name` from the newest set whose copy opens with the
// key. Fails, saying so, when no set holds a readable one.
Status restore_document(const std::string& backups_dir, SealedStore& store, const std::string& name);

}  // namespace pelmora::backup
