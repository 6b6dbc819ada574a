// Damaged files lose nothing: an unreadable settings document is kept and
// reported, never replaced by defaults unasked; a damaged database is never
// used as if empty nor written to; a crash's leftovers go at the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "backup/backup_service.h"
#include "backup/database_check.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/scripted/scripted_dialogs.h"
#include "records/record_services.h"
#include "records/schema.h"
#include "settings/sealed_store.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Sealing key for every Home's store; kOtherKey differs from it, so a file sealed with kOtherKey
// must not open in a store built with kKey.
const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kOtherKey = "fedcba9876543210fedcba9876543210";

// A fresh temporary folder with app paths under it and a SealedStore over its base and cache
// folders. Members are initialized in declaration order, so dir must stay above paths and paths
// above store.
struct Home {
  TempDir dir;
  AppPaths paths = paths_under(dir.path());
  SealedStore store{paths.base, paths.cache, kKey};

  // Returns bare file names from the cache folder, not full paths. They are sorted so comparisons
  // with an expected vector do not depend on the order the directory lists them.
  std::vector<std::string> cache_files() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(paths.cache)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> kept_copies(const std::string& name) const {
    std::vector<std::string> out;
    // A kept copy's name is the live file's name followed by ".damaged-" and a suffix. Matching on
    // that prefix finds every copy set aside for this document and no copy of the other one.
    std::string head = fs::path(store.file_path(name)).filename().string() + ".damaged-";
    for (auto& f : cache_files())
      if (f.rfind(head, 0) == 0) out.push_back(platform::join_path(paths.cache, f));  // as the message spells it
    return out;
  }
};

// Ways a sealed file gets damaged, each from the good file's bytes.
struct Damage {
  // Label shown by SCOPED_TRACE so a failure names the damage.
  const char* what;
  // A plain function pointer, so only captureless lambdas fit; each takes the good file's bytes
  // and returns the damaged bytes.
  std::string (*apply)(const std::string& good);
};

// The last entry is a properly sealed file that only the other key opens. Its value() assumes
// encrypt succeeds.
const Damage kSettingsDamage[] = {
    {"one character changed",
     [](const std::string& g) {
       std::string b = g;
       // Toggling between 'A' and 'B' guarantees the byte differs from the original: a middle 'A'
       // becomes 'B', and any other character becomes 'A'.
       b[b.size() / 2] = b[b.size() / 2] == 'A' ? 'B' : 'A';
       return b;
     }},
    {"cut short", [](const std::string& g) { return g.substr(0, g.size() / 2); }},
    {"empty", [](const std::string&) { return std::string(); }},
    {"not a sealed file", [](const std::string&) { return std::string("{\"kot\": 12}\n"); }},
    {"sealed with another key",
     [](const std::string&) { return sealing::encrypt(kOtherKey, "{\"kot\": 12}").value(); }},
};

// Each damage is applied to each document in turn, while the other document serves as a bystander
// that must stay readable.
const char* const kDocuments[] = {"CarryCounters", "configVariables"};

}  // namespace

TEST(DamagedSettings, UnreadableDocumentIsKeptReportedAndNeverReplacedByDefaults) {
  for (const char* name : kDocuments) {
    for (const auto& damage : kSettingsDamage) {
      SCOPED_TRACE(std::string(name) + ": " + damage.what);
      // A new Home for every case, so kept copies from an earlier case cannot be counted in a
      // later one.
      Home h;
      const std::string other = name == std::string("CarryCounters") ? "configVariables" : "CarryCounters";
      ASSERT_TRUE(h.store.WriteJson(name, RawJson{R"({"kot":41,"businessName":"Annapurna"})"}).ok());
      ASSERT_TRUE(h.store.WriteJson(other, RawJson{R"({"other":true})"}).ok());
      // The damage starts from the bytes the store actually wrote, so it hits a real sealed file
      // rather than hand-made text.
      const std::string bad = damage.apply(read_file(h.store.file_path(name)));
      write_file(h.store.file_path(name), bad);

      auto r = h.store.ReadJson(name);
      // The streamed message is evaluated only when the assertion fails, so value() is never
      // reached on a successful read.
      ASSERT_FALSE(r.ok()) << "a damaged file read back as " << r.value().text;
      auto kept = h.kept_copies(name);
      // Exactly one copy is set aside for the damaged file. It must match the damaged bytes
      // exactly, its path must appear in the error message, and the live file must be gone.
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(read_file(kept[0]), bad) << "the kept copy is not the damaged file as it was";
      EXPECT_NE(r.message().find(kept[0]), std::string::npos) << r.message();
      EXPECT_NE(r.message().find("damaged"), std::string::npos) << r.message();
      EXPECT_FALSE(fs::exists(h.store.file_path(name)));

      // Defaults are not stored over it, and it stays reported, also after a
      // restart (a fresh store on the same folder).
      EXPECT_FALSE(h.store.WriteJson(name, RawJson{R"({"kot":1})"}).ok());
      // A refused write must not recreate the live file either.
      EXPECT_FALSE(fs::exists(h.store.file_path(name)));
      // A second store over the same folders stands in for a program restart.
      SealedStore restarted(h.paths.base, h.paths.cache, kKey);
      EXPECT_FALSE(restarted.ReadJson(name).ok());
      // The copy count stays at one, so reading a document that is already set aside must not move
      // or copy anything again.
      EXPECT_EQ(h.kept_copies(name).size(), 1u) << "a second read must not move anything again";
      // The other document is untouched.
      EXPECT_EQ(Json::parse(restarted.ReadJson(other).value().text), Json({{"other", true}}));

      // The owner's choice to start afresh: an empty document, then saves
      // work again; the damaged file stays.
      ASSERT_TRUE(restarted.StartJsonAfresh(name).ok());
      // Starting afresh yields an empty JSON object, and writes are accepted again afterwards.
      EXPECT_EQ(Json::parse(restarted.ReadJson(name).value().text), Json::object());
      ASSERT_TRUE(restarted.WriteJson(name, RawJson{R"({"kot":1})"}).ok());
      EXPECT_EQ(Json::parse(restarted.ReadJson(name).value().text), Json({{"kot", 1}}));
      // The new save leaves the kept damaged copy byte-for-byte as it was.
      EXPECT_EQ(read_file(kept[0]), bad);
      // Starting afresh again does not wipe the saved document.
      ASSERT_TRUE(restarted.StartJsonAfresh(name).ok());
      // Once a document exists, StartJsonAfresh leaves it alone instead of emptying it.
      EXPECT_EQ(Json::parse(restarted.ReadJson(name).value().text), Json({{"kot", 1}}));
    }
  }
}

// Each round damages the live file, lets a read move it aside, then restores the good sealed
// bytes. Three rounds must therefore leave three distinct kept copies.
TEST(DamagedSettings, EachDamageIsKeptSeparatelyAndABackupCopyRestoresTheDocument) {
  Home h;
  ASSERT_TRUE(h.store.WriteJson("configVariables", RawJson{R"({"invoicePrefix":"AN/"})"}).ok());
  const std::string good = read_file(h.store.file_path("configVariables"));
  for (int round = 0; round < 3; ++round) {
    // Each round writes different text, so the contents show which copy came from which round.
    write_file(h.store.file_path("configVariables"), "damage " + std::to_string(round));
    EXPECT_FALSE(h.store.ReadJson("configVariables").ok());
    // RestoreSealed takes sealed file bytes, the same bytes the store wrote, not JSON text.
    ASSERT_TRUE(h.store.RestoreSealed("configVariables", good).ok());
    EXPECT_EQ(Json::parse(h.store.ReadJson("configVariables").value().text), Json({{"invoicePrefix", "AN/"}}));
  }
  // Three damaged files, three kept copies, none written over another.
  auto kept = h.kept_copies("configVariables");
  ASSERT_EQ(kept.size(), 3u);
  std::vector<std::string> contents;
  for (auto& k : kept) contents.push_back(read_file(k));
  // Contents are sorted because the order of the kept copies comes from sorted file names, not
  // from the round.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"damage 0", "damage 1", "damage 2"}));
  // A copy that does not open is not restored.
  EXPECT_FALSE(h.store.RestoreSealed("configVariables", "damage").ok());
  // The refused restore leaves the previously restored good file untouched.
  EXPECT_EQ(read_file(h.store.file_path("configVariables")), good);
}

TEST(DamagedSettings, OnlyJsonObjectsAreWritten) {
  Home h;
  ASSERT_TRUE(h.store.WriteJson("doc", RawJson{R"({"keep":1})"}).ok());
  const std::string before = read_file(h.store.file_path("doc"));
  // Every non-object is refused, including null with surrounding spaces, and each refusal leaves
  // the stored file byte-identical.
  for (const std::string doc : {"null", " null ", "[]", "0", "\"x\"", "true"}) {
    EXPECT_FALSE(h.store.WriteJson("doc", RawJson{doc}).ok()) << doc;
    EXPECT_EQ(read_file(h.store.file_path("doc")), before) << doc;
  }
}

TEST(DamagedSettings, LeftoverTemporaryFilesGoAtStartAndNothingElseDoes) {
  Home h;
  ASSERT_TRUE(h.store.WriteJson("CarryCounters", RawJson{R"({"kot":3})"}).ok());
  const std::string live = h.store.file_path("CarryCounters");
  // Temporary leftovers of an interrupted write share the live file's name plus ".tmp-"; a
  // leftover is removed whether it is empty or not.
  write_file(live + ".tmp-Ab12Cd", "half");
  write_file(live + ".tmp-12345", "");
  write_file(live + ".damaged-20260101T000000Z", "kept");
  write_file(h.paths.cache + "/notes.txt", "not ours to remove");
  h.store.remove_leftovers();
  const std::string base = fs::path(live).filename().string();
  // The expected list is given in sorted order to match cache_files. The live file, the kept
  // damaged copy and the unrelated file all survive.
  EXPECT_EQ(h.cache_files(), (std::vector<std::string>{base, base + ".damaged-20260101T000000Z", "notes.txt"}));
  EXPECT_EQ(Json::parse(h.store.ReadJson("CarryCounters").value().text), Json({{"kot", 3}}));
}

namespace {

// A database of `bills` invoices made through the record services, closed.
std::string make_database(const TempDir& dir, int bills) {
  std::string path = dir.file("db.sqlite");
  db::Database::Options o;
  o.log_statements = false;
  // value() assumes the database opens; the handle closes when it goes out of scope on return.
  auto d = db::Database::open(path, o).value();
  EXPECT_TRUE(records::migrate(*d).ok());
  ModelsCollection m(d);
  for (int i = 0; i < bills; ++i) {
    // Each invoice carries 400 copies of one letter, cycling a to z. At 300 bills that is 120,000
    // characters, enough for the file to pass the size check that the damage offsets rely on.
    std::string big(400, static_cast<char>('a' + i % 26));
    EXPECT_TRUE(m.CreateInvoice("guest " + std::to_string(i), big, 10.0 + i, true,
                                priced(10.0 + i, "\"invoice_number\":\"AN" + std::to_string(i + 1) + "\""))
                    .ok());
  }
  return path;
}

std::string random_bytes(size_t n, unsigned seed) {
  // Seeded, so every run produces the same damage; each char keeps the low 8 bits of a 32-bit
  // draw.
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// Ways a database file gets damaged.
struct DbDamage {
  const char* what;
  std::string (*apply)(const std::string& good);
};

// The first entry keeps bytes 0 to 8191, replaces the next 4096 and keeps the rest. This needs a
// file of at least 12,288 bytes, otherwise substr throws. The header entry replaces the first 100
// bytes, and "cut mid-page" drops the last 1000.
const DbDamage kDatabaseDamage[] = {
    {"4 KB of random bytes in the middle",
     [](const std::string& g) { return g.substr(0, 8192) + random_bytes(4096, 1) + g.substr(8192 + 4096); }},
    {"random bytes over the header", [](const std::string& g) { return random_bytes(100, 2) + g.substr(100); }},
    {"cut to half", [](const std::string& g) { return g.substr(0, g.size() / 2); }},
    {"cut mid-page", [](const std::string& g) { return g.substr(0, g.size() - 1000); }},
    {"empty", [](const std::string&) { return std::string(); }},
    {"not a database", [](const std::string&) { return std::string("name,address\nguest,street\n"); }},
};

}  // namespace

TEST(DamagedDatabase, StartUpCheckFindsEachDamageAndPassesAHealthyFile) {
  TempDir dir;
  const std::string path = make_database(dir, 300);
  const std::string good = read_file(path);
  // Guards the fixed offsets the damages cut at.
  ASSERT_GT(good.size(), 40000u);
  EXPECT_FALSE(backup::check_database(path, true).damaged);
  // A missing file counts as healthy, not damaged.
  EXPECT_FALSE(backup::check_database(dir.file("missing.sqlite"), true).damaged);
  for (const auto& damage : kDatabaseDamage) {
    const std::string bad = damage.apply(good);
    write_file(path, bad);
    auto health = backup::check_database(path, true);
    EXPECT_TRUE(health.damaged) << damage.what;
    EXPECT_FALSE(health.why.empty()) << damage.what;
    // The check must only read: the damaged bytes are still there afterwards.
    EXPECT_EQ(read_file(path), bad) << damage.what << ": the check changed the file";
  }
  // An empty file where the program never ran is a first start cut short.
  write_file(path, "");
  // With false as the second argument, an empty file is accepted; with true, as in the loop above,
  // it is reported as damaged.
  EXPECT_FALSE(backup::check_database(path, false).damaged);
}

TEST(DamagedDatabase, ServiceThatMeetsDamageFailsClearlyAndWritesNothingMore) {
  TempDir dir;
  const std::string path = make_database(dir, 300);
  // Damage every page after the schema's: reading the bills meets it.
  std::string bytes = read_file(path);
  // Keeps the first 8192 bytes and overwrites everything after them with seeded random bytes,
  // leaving the length unchanged.
  std::string bad = bytes.substr(0, 4096 * 2) + random_bytes(bytes.size() - 4096 * 2, 3);
  write_file(path, bad);

  db::Database::Options o;
  o.log_statements = false;
  auto d = db::Database::open(path, o).value();
  ModelsCollection m(d);
  auto count = m.CountInvoices();
  ASSERT_FALSE(count.ok()) << "counted " << count.value();
  EXPECT_NE(count.message().find("damaged"), std::string::npos) << count.message();
  // After meeting the damage, the handle marks itself damaged, and later reads and writes through
  // it fail with a message naming the damage.
  EXPECT_TRUE(d->damaged());
  EXPECT_FALSE(m.HighestInvoiceNumber("AN").ok());
  Status created = m.CreateInvoice("late guest", "street", 5.0, true, priced(5.0));
  EXPECT_FALSE(created.ok());
  EXPECT_NE(created.message().find("damaged"), std::string::npos) << created.message();
  // Closing the handle first means anything it had pending would reach the file before the
  // comparison.
  d.reset();
  EXPECT_EQ(read_file(path), bad) << "the damaged file was written to";
}

#ifndef _WIN32
// For each damage, a first host run writes settings and counts invoices so the home holds a
// database. The database is then swapped for a damaged 300-bill copy, and a second start must
// throw and leave the file as it was.
TEST(DamagedDatabase, HostRefusesToStartOnADamagedDatabaseAndLeavesItAsItWas) {
  for (const auto& damage : kDatabaseDamage) {
    SCOPED_TRACE(damage.what);
    TempDir home;
    // The test expects the host to keep its database at this path under the home folder.
    const std::string path = home.file(".korvane/db.sqlite");
    {
      ServeProcess serve(home.path());
      ASSERT_EQ(
          serve.bridge(R"({"object":"UtilsCollection","method":"WriteJson","args":["CarryCounters",{"kot":2}]})").first,
          200);
      ASSERT_EQ(serve.bridge(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})").first, 200);
    }
    TempDir scratch;
    make_database(scratch, 300);
    const std::string bad = damage.apply(read_file(scratch.file("db.sqlite")));
    write_file(path, bad);
    // If the second start does not throw, why stays empty and the check fails with "started
    // anyway".
    std::string why;
    try {
      ServeProcess again(home.path());
    } catch (const std::runtime_error& e) {
      why = e.what();
    }
    EXPECT_NE(why.find("damaged database"), std::string::npos) << "started anyway: " << why;
    EXPECT_EQ(read_file(path), bad);
  }
}
#endif

TEST(DamagedDatabase, StartUpOffersTheNewestCheckedBackupAndRestoresEveryBillOfIt) {
  for (const auto& damage : kDatabaseDamage) {
    SCOPED_TRACE(damage.what);
    TempDir home;
    AppPaths paths = paths_under(home.path());
    for (auto* d : {&paths.base, &paths.cache, &paths.uploads}) fs::create_directories(*d);
    // Two sets: an older one, and the newest with 120 bills; a third whose
    // copy went bad on the disk is newer still and must be passed over.
    const std::string sets = paths.base + "/backups";
    // Builds one backup set: a copy of a fresh database plus a backup.json manifest holding
    // verified, created_s, bills and last_bill.
    auto make_set = [&](const std::string& id, std::int64_t created, int bills) {
      TempDir scratch;
      std::string db = make_database(scratch, bills);
      fs::create_directories(sets + "/" + id);
      fs::copy_file(db, sets + "/" + id + "/db.sqlite");
      write_file(
          sets + "/" + id + "/backup.json",
          Json{
              {"verified", true}, {"created_s", created}, {"bills", bills}, {"last_bill", "AN" + std::to_string(bills)}}
              .dump());
    };
    make_set("backup-20261201T000000Z", 1796083200, 40);
    make_set("backup-20261210T000000Z", 1796860800, 120);
    make_set("backup-20261211T000000Z", 1796947200, 130);
    // The newest set's database is replaced with text. offer_restore must therefore fall back to
    // the 120-bill set, even though its manifest still says verified.
    write_file(sets + "/backup-20261211T000000Z/db.sqlite", "worn out");

    TempDir scratch;
    // The live database is a damaged 150-bill file, so a restored count of 120 can only come from
    // the backup.
    const std::string bad = damage.apply(read_file(make_database(scratch, 150)));
    write_file(paths.database, bad);

    // No: nothing changes.
    ScriptedDialogs no;
    // With no answers queued, offer_restore returns false after showing one message.
    EXPECT_FALSE(backup::offer_restore(paths, no, "why"));
    ASSERT_EQ(no.messages().size(), 1u);
    // The offer quotes the bill count and last bill taken from the chosen set's manifest.
    EXPECT_NE(no.messages()[0].text.find("120 bills (last bill AN120)"), std::string::npos) << no.messages()[0].text;
    EXPECT_EQ(read_file(paths.database), bad);

    // Yes: the newest good set's bills, the damaged file kept beside it.
    ScriptedDialogs yes;
    yes.push_answers({std::string("yes")});
    ASSERT_TRUE(backup::offer_restore(paths, yes, "why"));
    EXPECT_FALSE(backup::check_database(paths.database, true).damaged);
    db::Database::Options o;
    o.log_statements = false;
    auto d = db::Database::open(paths.database, o).value();
    ModelsCollection m(d);
    EXPECT_EQ(m.CountInvoices().value(), 120);
    // The highest number under prefix "AN" is 120, matching the manifest's last bill.
    EXPECT_EQ(m.HighestInvoiceNumber("AN").value(), 120);
    std::vector<std::string> kept;
    for (auto& e : fs::directory_iterator(paths.base))
      if (e.path().filename().string().rfind("db.sqlite.damaged-", 0) == 0) kept.push_back(e.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), bad);
    // The message shown for the restore gives the kept copy's path.
    EXPECT_NE(yes.messages()[0].text.find(kept[0]), std::string::npos);
  }
}

TEST(DamagedDatabase, WithoutACheckedBackupNothingIsOfferedAndNothingChanges) {
  TempDir home;
  AppPaths paths = paths_under(home.path());
  fs::create_directories(paths.base);
  write_file(paths.database, "not a database");
  ScriptedDialogs dialogs;
  dialogs.push_answers({std::string("yes")});
  // With no backups folder at all, nothing is offered and no message is shown, even though a "yes"
  // answer is queued.
  EXPECT_FALSE(backup::offer_restore(paths, dialogs, "why"));
  EXPECT_TRUE(dialogs.messages().empty());
  EXPECT_EQ(read_file(paths.database), "not a database");
}
