// The program must never lose a bill: a killed host, heavy concurrent use, a
// full disk and a read-only base directory.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "test_support.h"

using namespace pelmora::testing;
using Json = nlohmann::json;

namespace {

// Sends one bridge request shaped as the page sends it: object, method and an argument list. Any
// status other than 200 is turned into an error object naming the status, so every reply can be
// tested with ok() and a body that may not be JSON is never parsed.
Json call(ServeProcess& s, const std::string& object, const std::string& method, const Json& args) {
  Json req = {{"object", object}, {"method", method}, {"args", args}};
  auto [status, body] = s.bridge(req.dump());
  if (status != 200) return Json{{"error", "HTTP " + std::to_string(status)}};
  return Json::parse(body);
}

// A call succeeded only when the reply has a "result" member; error replies, including the HTTP
// ones made by call(), have none.
bool ok(const Json& reply) { return reply.contains("result"); }

// Invoices by customer name, straight from the file.
std::map<std::string, std::string> stored_invoices(const std::string& db_path, std::string* integrity) {
  // The database file is opened directly rather than through the server, so the check sees only
  // what actually reached the disk.
  pelmora::db::Database::Options o;
  o.log_statements = false;
  auto d = pelmora::db::Database::open(db_path, o).value();
  // integrity_check answers "ok" in its first row when the file is sound; that first cell is
  // passed back for the caller to compare.
  if (integrity) *integrity = sql_rows(*d, "PRAGMA integrity_check")[0][0];
  std::map<std::string, std::string> out;
  // Only rows without deleted_at count as stored. Names are unique per client and iteration, so
  // keying the map by name drops no row the test cares about.
  for (auto& r : sql_rows(*d, "SELECT customer_name, customer_address FROM invoices WHERE deleted_at IS NULL"))
    out[r[0]] = r[1];
  return out;
}

}  // namespace

TEST(Resilience, KilledHostLosesNoAnsweredBillOrSetting) {
  TempDir home;
  // An entry is added only after the server answered a create, so each entry is a bill the page
  // was told had been saved.
  std::map<std::string, std::string> answered;  // customer -> last answered address
  std::mutex mu;
  {
    ServeProcess serve(home.path());
    // Seeds the counters document before any traffic, so it exists even if the kill lands before a
    // client's own WriteJson.
    ASSERT_TRUE(ok(call(serve, "UtilsCollection", "WriteJson", {"CarryCounters", {{"kot", 7}}})));
    std::atomic<int> successes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; ++c) {
      clients.emplace_back([&, c] {
        for (int i = 0; !stop; ++i) {
          // Names such as "c3-17" are unique across the six clients, so no create can overwrite
          // another one's bill.
          std::string name = "c" + std::to_string(c) + "-" + std::to_string(i);
          // A failed create, including one cut off by the kill, is skipped and never recorded:
          // only answered bills must survive.
          if (!ok(call(
                  serve, "ModelsCollection", "CreateInvoice",
                  {name, "v0", 10.5, false, {{"n", i}, {"items", Json::array({{{"price", 10.5}, {"quantity", 1}}})}}})))
            continue;
          {
            std::lock_guard<std::mutex> lock(mu);
            answered[name] = "v0";
          }
          ++successes;
          // Settings are written alongside, as the page does after a bill.
          call(serve, "UtilsCollection", "WriteJson", {"CarryCounters", {{"kot", i}}});
        }
      });
    }
    // Kill in the middle of the traffic, once enough bills have been answered.
    while (successes < 150) std::this_thread::yield();
    // The process is killed while clients are still inside calls, not after a quiet point, so
    // writes in flight are interrupted.
    serve.kill_hard();
    // stop is raised only after the kill, so each client's last calls meet a dead server and fail
    // rather than being recorded.
    stop = true;
    for (auto& t : clients) t.join();
  }
  std::string integrity;
  // Read straight from the file before the server runs again, so what is checked is the state the
  // kill left behind.
  auto stored = stored_invoices(home.file(".korvane/db.sqlite"), &integrity);
  EXPECT_EQ(integrity, "ok");
  for (auto& [name, addr] : answered) EXPECT_TRUE(stored.count(name)) << name << " answered but lost";

  ServeProcess again(home.path());
  auto count = call(again, "ModelsCollection", "CountInvoices", Json::array());
  // At least, not equal: a bill may have been stored while its reply was lost to the kill.
  EXPECT_GE(count["result"].get<size_t>(), answered.size());
  auto counters = call(again, "UtilsCollection", "ReadJson", {"CarryCounters"});
  ASSERT_TRUE(ok(counters)) << counters.dump();
  // Only that a "kot" value survived is checked, not which one, since the last counters write may
  // have been cut off.
  EXPECT_TRUE(counters["result"].contains("kot")) << counters.dump();
}

TEST(Resilience, ConcurrentMixedCallsAllSucceed) {
  TempDir home;
  ServeProcess serve(home.path());
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex mu;
  auto expect_ok = [&](const Json& r, const char* what) {
    if (!ok(r)) {
      std::lock_guard<std::mutex> lock(mu);
      // failures++ == 0 is true for one caller only, so under mu just the first failure's text is
      // kept; later ones are only counted.
      if (failures++ == 0) first_failure = std::string(what) + ": " + r.dump();
    }
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 60; ++i) {
        std::string name = "c" + std::to_string(c) + "-" + std::to_string(i);
        expect_ok(call(serve, "ModelsCollection", "CreateInvoice", {name, "", 0.0, false, Json::object()}), "create");
        expect_ok(call(serve, "ModelsCollection", "CreateProduct", {name, "", 1, Json::object()}), "product");
        expect_ok(call(serve, "ModelsCollection", "ListInvoices", {"all", "", ""}), "list");
        expect_ok(call(serve, "ModelsCollection", "ListProducts", Json::array()), "products");
        expect_ok(call(serve, "UtilsCollection", "WriteJson", {"doc" + std::to_string(c), {{"i", i}}}), "write");
        expect_ok(call(serve, "UtilsCollection", "ReadJson", {"doc" + std::to_string(c)}), "read");
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0) << first_failure;
  // Each of 6 clients creates one invoice in each of its 60 rounds: 6 × 60 = 360.
  EXPECT_EQ(call(serve, "ModelsCollection", "CountInvoices", Json::array())["result"], 360);
}

// A small file system of our own, so "full" and "read-only" are real. Needs
// the right to mount (root); skipped elsewhere.
class SmallDisk : public ::testing::Test {
 protected:
  TempDir home;
  bool mounted = false;
  void SetUp() override {
    // A 2 MiB tmpfs is mounted over the temporary directory, so space runs out after a few writes;
    // without the right to mount, the test is skipped.
    if (mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0)
      GTEST_SKIP() << "cannot mount a small file system here (needs root): " << std::strerror(errno);
    mounted = true;
  }
  void TearDown() override {
    // MNT_DETACH detaches the mount even if files are still open under it.
    if (mounted) umount2(home.path().c_str(), MNT_DETACH);
  }
  void remount(bool read_only) {
    // MS_REMOUNT changes the flags of the mounted tmpfs in place, keeping its files, so the data
    // written before survives the switch to read-only.
    ASSERT_EQ(mount("tmpfs", home.path().c_str(), "tmpfs", MS_REMOUNT | (read_only ? MS_RDONLY : 0), "size=2m"), 0)
        << std::strerror(errno);
  }
};

TEST_F(SmallDisk, FullDiskFailsCallsClearlyAndKeepsWhatWasStored) {
  ServeProcess serve(home.path());
  // Five bills and one settings document are stored while there is still room.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(ok(
        call(serve, "ModelsCollection", "CreateInvoice", {"kept" + std::to_string(i), "", 0, true, Json::object()})));
  ASSERT_TRUE(ok(call(serve, "UtilsCollection", "WriteJson", {"configVariables", {{"a", 1}}})));
  // Fill the disk.
  {
    std::ofstream filler(home.file("filler"), std::ios::binary);
    std::string block(64 * 1024, 'x');
    // The loop ends when a write fails, which on this file system means no space is left.
    while (filler.write(block.data(), block.size())) {
    }
  }
  // 256 KiB of padding is larger than anything left after filling, so both writes below must need
  // new space.
  std::string big(256 * 1024, 'y');
  Json failed = call(serve, "ModelsCollection", "CreateInvoice", {"lost", "", 1, true, {{"pad", big}}});
  ASSERT_FALSE(ok(failed));
  // The failure must carry a message, not just an empty error.
  EXPECT_FALSE(failed["error"].get<std::string>().empty());
  Json wfail = call(serve, "UtilsCollection", "WriteJson", {"configVariables", {{"a", 2}, {"pad", big}}});
  EXPECT_FALSE(ok(wfail));
  // Still running, still answering, nothing lost.
  auto list = call(serve, "ModelsCollection", "ListInvoices", {"all", "", ""});
  ASSERT_TRUE(ok(list)) << list.dump();
  // The failed "lost" invoice must not appear: only the five stored before the disk filled.
  EXPECT_EQ(list["result"].size(), 5u);
  // The settings still hold their value from before the disk filled, not the refused {"a":2}.
  EXPECT_EQ(call(serve, "UtilsCollection", "ReadJson", {"configVariables"})["result"], Json({{"a", 1}}));
  std::filesystem::remove(home.file("filler"));
  EXPECT_TRUE(ok(call(serve, "ModelsCollection", "CreateInvoice", {"after", "", 0, true, Json::object()})));
  // The five kept bills plus "after": 6.
  EXPECT_EQ(call(serve, "ModelsCollection", "CountInvoices", Json::array())["result"], 6);
}

TEST_F(SmallDisk, ReadOnlyBaseDirectoryFailsWritesAndKeepsReading) {
  {
    ServeProcess serve(home.path());
    // Written on a writable mount; the server is closed at the end of this scope, so its files are
    // shut before the remount.
    ASSERT_TRUE(ok(call(serve, "ModelsCollection", "CreateCategory", {"Drinks", "", Json::object()})));
    ASSERT_TRUE(ok(call(serve, "UtilsCollection", "WriteJson", {"configVariables", {{"a", 1}}})));
  }
  // A file system cannot turn read-only under open files; start the program
  // on one that already is, as after a disk error or a locked-down profile.
  remount(true);
  {
    ServeProcess serve(home.path());
    Json r = call(serve, "ModelsCollection", "CreateCategory", {"Snacks", "", Json::object()});
    ASSERT_FALSE(ok(r));
    // The refusal must say the store is read-only, not fail silently.
    EXPECT_NE(r["error"].get<std::string>().find("readonly"), std::string::npos) << r.dump();
    EXPECT_FALSE(ok(call(serve, "UtilsCollection", "WriteJson", {"configVariables", {{"a", 2}}})));
    // Only "Drinks" exists; the refused "Snacks" was not stored.
    EXPECT_EQ(call(serve, "ModelsCollection", "ListCategories", Json::array())["result"].size(), 1u);
    EXPECT_EQ(call(serve, "UtilsCollection", "ReadJson", {"configVariables"})["result"], Json({{"a", 1}}));
  }
  remount(false);
  ServeProcess serve(home.path());
  // After the mount is writable again, the same write succeeds, giving two categories.
  EXPECT_TRUE(ok(call(serve, "ModelsCollection", "CreateCategory", {"Snacks", "", Json::object()})));
  EXPECT_EQ(call(serve, "ModelsCollection", "ListCategories", Json::array())["result"].size(), 2u);
}
