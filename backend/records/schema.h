// The three tables as they stand in the file. Migration creates a missing
// table with its deleted_at index, adds missing columns and a missing index to
// an existing one, and never touches rows.
#pragma once

#include "base/status.h"
#include "records/database.h"

namespace pelmora::records {

// Migrates invoices, categories and products, in that order.
Status migrate(db::Database& db);

}  // namespace pelmora::records
