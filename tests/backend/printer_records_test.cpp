// The restaurant's printers: records that survive a restart, what is
// refused with what to fix, the earlier single printer taken over once, and
// a kitchen round's routing by category. Nothing here reaches a printer, so
// it runs on every system.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "printing/print_queues.h"
#include "printing/routing.h"
#include "settings/sealed_store.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::printing;
using namespace pelmora::testing;
using Json = nlohmann::json;

namespace {

// These tests drive PrintQueues over a SealedStore to save, list, refuse and adopt printer
// records, and call route_round directly for kitchen routing. A Rig builds the store and the
// queues on one temporary directory. restart() rebuilds both, so whatever a test sees after it was
// read back from that directory. Saved lists come back as JSON with ids and derived fields, such
// as columns and the default port, filled in. Routing results are checked ticket by ticket, each
// with a printer id and the indexes of the round's lines it prints.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Builds an entry on the loopback host whose role defaults to receipt. Two calls that leave the
// role out therefore both claim the receipt printer, which is what the "both print receipts"
// refusal case relies on.
Json network(const std::string& name, int port, const std::string& role = "receipt", std::vector<int> categories = {}) {
  return {{"name", name},
          {"connection", {{"kind", "network"}, {"host", "127.0.0.1"}, {"port", port}}},
          {"role", role},
          {"categories", categories}};
}

// Unlike network(), this entry has no categories key at all.
Json device(const std::string& name, const std::string& path, const std::string& role = "receipt") {
  return {{"name", name}, {"connection", {{"kind", "device"}, {"path", path}}}, {"role", role}};
}

// The settings store and the printers over it, started again on the same
// data by restart().
struct Rig {
  TempDir dir;
  LogLines log;
  std::unique_ptr<SealedStore> store;
  std::unique_ptr<PrintQueues> queues;
  // Only start() reads these options, so a test changes them and then calls restart() for them to
  // take effect.
  PrintQueues::Options options;

  Rig() { start(); }
  void start() {
    store = std::make_unique<SealedStore>(dir.path(), dir.file("cache"), kKey, log.log());
    queues = std::make_unique<PrintQueues>(
        *store, std::make_unique<SystemTransport>(nullptr, platform::PrinterIoLimits{}), options, log.log());
  }
  // The queues are reset before the store because they were built over *store.
  void restart() {
    queues.reset();
    store.reset();
    start();
  }
  // On a refused save this records the failure and returns an empty array, so the test can go on
  // without parsing an error.
  Json save(const Json& list) {
    auto saved = queues->SavePrinters(RawJson{list.dump()});
    EXPECT_TRUE(saved.ok()) << saved.message();
    return saved.ok() ? Json::parse(saved.value().text) : Json::array();
  }
};

// Returns the id of the first printer with this name, or records a failure and returns 0 when none
// matches.
std::uint64_t id_of(const Json& printers, const std::string& name) {
  for (const auto& p : printers)
    if (p["name"] == name) return p["id"].get<std::uint64_t>();
  ADD_FAILURE() << "no printer " << name;
  return 0;
}

}  // namespace

// ---- printer records ---------------------------------------------------------

TEST(PrinterRecords, SavedPrintersGetIdsAndColumnsAndSurviveARestart) {
  Rig rig;
  Json list = Json::array({network("Counter", 9100),
                           {{"name", "Bar"},
                            {"connection", {{"kind", "network"}, {"host", "192.168.1.50"}}},
                            {"paperWidth", "58mm"},
                            {"printsQr", true},
                            {"role", "kitchen"}},
                           {{"name", "Tandoor"},
                            {"connection", {{"kind", "spooler"}, {"printerName", "TM-T82 Kitchen"}}},
                            {"role", "section"},
                            {"categories", {3, 7}}}});
  Json saved = rig.save(list);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_NE(saved[0]["id"], saved[1]["id"]);
  EXPECT_NE(saved[1]["id"], saved[2]["id"]);
  // Counter gives no paper width and gets 48 columns, while Bar's 58mm gives 32.
  EXPECT_EQ(saved[0]["columns"], 48);
  EXPECT_EQ(saved[1]["columns"], 32);
  // Bar's connection gave no port, so the saved record carries the default.
  EXPECT_EQ(saved[1]["connection"]["port"], 9100) << "the raw port is the default";
  EXPECT_EQ(saved[1]["printsQr"], true);
  EXPECT_EQ(saved[2]["categories"], Json::array({3, 7}));
  EXPECT_EQ(saved[2]["connection"]["printerName"], "TM-T82 Kitchen");

  rig.restart();
  EXPECT_EQ(Json::parse(rig.queues->ListPrinters().value().text), saved);

  // Saving the list again keeps the ids; a new entry gets one never used.
  Json again = saved;
  // Dropping Counter moves Bar to index 0, and its id must move with it.
  again.erase(0);
  again.push_back(device("Counter 2", "/dev/usb/lp1"));
  Json resaved = rig.save(again);
  EXPECT_EQ(resaved[0]["id"], saved[1]["id"]);
  for (const auto& old : saved) EXPECT_NE(resaved[2]["id"], old["id"]);
}

TEST(PrinterRecords, AListThatIsNotRightIsRefusedWithWhatToFix) {
  struct Case {
    Json list;
    std::string error;
  };
  // Each list breaks one rule and expects its exact message. A case that broke two rules would
  // depend on the order in which they are checked.
  const Case cases[] = {
      {Json::array({network("", 9100)}), "Printer 1 needs a name."},
      {Json::array({{{"name", "Bar"}, {"connection", {{"kind", "network"}, {"host", " "}}}}}),
       "The printer \"Bar\" needs its network address (such as 192.168.1.50)."},
      {Json::array({network("Bar", 70000)}), "The printer \"Bar\" needs a port from 1 to 65535 (usually 9100)."},
      {Json::array({network("Bar", 9100), network("bar", 9101, "kitchen")}), "Two printers are called \"bar\"."},
      {Json::array({network("Counter", 9100), network("Bar", 9101)}),
       "\"Counter\" and \"Bar\" both print receipts: choose one of them."},
      {Json::array({network("Bar", 9100, "section", {4}), network("Grill", 9101, "section", {5, 4})}),
       "A category is given to both \"Bar\" and \"Grill\": give it to one of them."},
      {Json::array({network("Bar", 9100, "section")}),
       "The printer \"Bar\" is a kitchen section: choose its categories."},
      {Json::array({{{"name", "Bar"}, {"connection", {{"kind", "device"}}}}}),
       "The printer \"Bar\" needs the device it is plugged in as."},
      {Json::array({{{"name", "Bar"}, {"connection", {{"kind", "fax"}}}}}),
       "The printer \"Bar\" needs a connection: Windows printer, USB device or network."},
  };
  // All cases run against one rig holding a valid list, so the final check shows that no refusal
  // wrote anything.
  Rig rig;
  Json kept = rig.save(Json::array({network("Counter", 9100)}));
  for (const auto& c : cases) {
    auto r = rig.queues->SavePrinters(RawJson{c.list.dump()});
    ASSERT_FALSE(r.ok()) << c.list.dump();
    EXPECT_EQ(r.message(), c.error);
  }
  EXPECT_EQ(Json::parse(rig.queues->ListPrinters().value().text), kept) << "a refused list changes nothing";
}

TEST(PrinterRecords, TheEarlierSinglePrinterBecomesTheReceiptPrinterOnce) {
  {
    Rig rig;  // Linux: the fixed device of earlier versions
    // The device of earlier versions only counts once the rig is restarted with this option.
    rig.options.first_device = rig.dir.file("lp0");
    rig.restart();
    Json first = Json::parse(rig.queues->AdoptPrinterChoice("", "58mm").value().text);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["role"], "receipt");
    EXPECT_EQ(first[0]["connection"], Json({{"kind", "device"}, {"path", rig.dir.file("lp0")}}));
    EXPECT_EQ(first[0]["columns"], 32);
    rig.restart();
    // After a restart a different width is ignored: the record adopted first comes back unchanged.
    EXPECT_EQ(Json::parse(rig.queues->AdoptPrinterChoice("", "80mm").value().text), first) << "only once";
  }
  {
    Rig rig;
    rig.options.platform = "windows";
    rig.restart();
    Json first = Json::parse(rig.queues->AdoptPrinterChoice("EPSON TM-T82", "").value().text);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["connection"], Json({{"kind", "spooler"}, {"printerName", "EPSON TM-T82"}}));
    // The owner's own list is never replaced by the old choice.
    Json own = rig.save(Json::array({network("Bar", 9100)}));
    EXPECT_EQ(Json::parse(rig.queues->AdoptPrinterChoice("Other", "").value().text), own);
  }
  {
    Rig rig;  // set up by the owner before the page passed its choice
    // Even an empty saved list counts as the owner's choice, so adoption returns it empty.
    Json own = rig.save(Json::array());
    EXPECT_EQ(Json::parse(rig.queues->AdoptPrinterChoice("", "").value().text), own);
  }
}

// ---- routing -------------------------------------------------------------------

TEST(KitchenRouting, LinesGoToTheirSectionTheRestToTheKitchenOrTheReceiptPrinter) {
  auto printer = [](std::uint64_t id, Role role, std::vector<std::uint64_t> cats = {}) {
    Printer p;
    p.id = id;
    p.name = "P" + std::to_string(id);
    p.role = role;
    p.categories = std::move(cats);
    return p;
  };
  const Printer receipt = printer(1, Role::Receipt), kitchen = printer(2, Role::KitchenDefault),
                bar = printer(3, Role::KitchenSection, {10, 11}), tandoor = printer(4, Role::KitchenSection, {20});
  struct Case {
    const char* what;
    std::vector<Printer> printers;
    std::vector<std::uint64_t> lines;
    std::vector<KitchenTicket> expected;
  };
  // Expected tickets are {printer id, line indexes} in the order of each ticket's first line. In
  // the first case, lines with category 20 at indexes 0 and 4 go to printer 4, and 10 and 11 at
  // indexes 1 and 3 go to printer 3. Categories 5 and 0 at indexes 2 and 5 match no section and go
  // to kitchen printer 2. With no printers at all, the whole round goes to id 0.
  const Case cases[] = {
      {"sections and the rest to the kitchen",
       {receipt, kitchen, bar, tandoor},
       {20, 10, 5, 11, 20, 0},
       {{4, {0, 4}}, {3, {1, 3}}, {2, {2, 5}}}},
      {"no main kitchen printer: the rest to the receipt printer", {receipt, bar}, {10, 5}, {{3, {0}}, {1, {1}}}},
      {"no kitchen printer at all: the receipt printer prints the KOT", {receipt}, {10, 5, 20}, {{1, {0, 1, 2}}}},
      {"every line in one section", {receipt, kitchen, bar}, {11, 10}, {{3, {0, 1}}}},
      {"no printer set up", {}, {10}, {{0, {0}}}},
      {"an empty round", {receipt, bar}, {}, {}},
  };
  for (const auto& c : cases) {
    // route_round takes a category per line and the printer list, and returns tickets holding line
    // indexes rather than categories.
    auto got = route_round(c.lines, c.printers);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].printer_id, c.expected[i].printer_id) << c.what << ", ticket " << i;
      EXPECT_EQ(got[i].lines, c.expected[i].lines) << c.what << ", ticket " << i;
    }
  }
}

TEST(KitchenRouting, TheBoundMethodNamesEachTicketsPrinter) {
  Rig rig;
  Json saved = rig.save(Json::array({network("Counter", 9100), network("Bar", 9101, "section", {7})}));
  Json routed = Json::parse(rig.queues->RouteKitchenRound(RawJson{"[7,2,7]"}).value().text);
  EXPECT_EQ(routed, Json::parse(R"([{"printer":)" + std::to_string(id_of(saved, "Bar")) +
                                R"(,"printerName":"Bar","lines":[0,2]},{"printer":)" +
                                std::to_string(id_of(saved, "Counter")) + R"(,"printerName":"Counter","lines":[1]}])"));
}
