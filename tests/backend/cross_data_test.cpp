// Data written by one system's build and opened by the other's: the Linux
// build seals with OpenSSL and stores with Debian's SQLite, the Windows build
// with CNG and the SQLite amalgamation it carries. tests/windows/cross_data.sh
// runs Write on one side and Read on the other, both ways, in the folder
// named by PELMORA_CROSS_DIR; without it these cases are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/paths.h"
#include "records/database.h"
#include "records/schema.h"
#include "settings/sealed_store.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// The deployment key: both builds must open each other's files with it.
const std::string kKey = SealedStore::configured_key();
// Unicode and numbers, as a cashier's settings hold them.
const char* kSettings = R"({"printer":{"name":"काउंटर प्रिंटर","width":48},"shop":"Anaïs Café","tax":[5,12.5]})";
const char* kProduct = "पनीर टिक्का";

std::string cross_dir() {
  const char* d = std::getenv("PELMORA_CROSS_DIR");
  return d ? d : "";
}

std::shared_ptr<db::Database> open_db(const std::string& path) {
  db::Database::Options o;
  o.log_statements = false;
  auto d = db::Database::open(path, o);
  EXPECT_TRUE(d.ok()) << d.message();
  if (!d.ok()) return nullptr;
  EXPECT_TRUE(records::migrate(*d.value()).ok());
  return d.value();
}

TEST(CrossPlatformData, Write) {
  if (cross_dir().empty()) GTEST_SKIP() << "run by tests/windows/cross_data.sh";
  AppPaths paths = paths_under(cross_dir());
  for (const std::string* dir : {&paths.base, &paths.cache}) ASSERT_EQ(platform::ensure_directory(*dir), "");
  SealedStore store(paths.base, paths.cache, kKey);
  ASSERT_TRUE(store.WriteJson("configVariables", RawJson{kSettings}).ok());

  auto d = open_db(paths.database);
  ASSERT_TRUE(d);
  sql_rows(*d, std::string("INSERT INTO categories (created_at, updated_at, name, description, data) VALUES ") +
                   "('2024-07-31 19:35:09.5+05:30', '2024-07-31 19:35:09.5+05:30', '" + kProduct + "', 'x', '{}')");
}

TEST(CrossPlatformData, Read) {
  if (cross_dir().empty()) GTEST_SKIP() << "run by tests/windows/cross_data.sh";
  AppPaths paths = paths_under(cross_dir());
  SealedStore store(paths.base, paths.cache, kKey);
  auto doc = store.ReadJson("configVariables");
  ASSERT_TRUE(doc.ok()) << doc.message();
  EXPECT_EQ(nlohmann::json::parse(doc.value().text), nlohmann::json::parse(kSettings));

  auto d = open_db(paths.database);
  ASSERT_TRUE(d);
  EXPECT_EQ(sql_rows(*d, "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
  EXPECT_EQ(sql_rows(*d, "SELECT name, created_at FROM categories"),
            (std::vector<std::vector<std::string>>{{kProduct, "2024-07-31 19:35:09.5+05:30"}}));
}

}  // namespace
