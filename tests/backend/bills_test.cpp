// The bill type, its codec and totals, the kitchen's round and cancellation
// rules, and BillsCollection over a real database file (an upgraded one too).
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "records/bill.h"
#include "records/bills_collection.h"
#include "records/kitchen_rules.h"
#include "records/record_services.h"
#include "records/schema.h"
#include "reports/report_services.h"
#include "test_support.h"
#include "zoned.h"

using namespace pelmora;
using namespace pelmora::testing;
using Json = nlohmann::ordered_json;

namespace {

// A document as today's page writes it, every key in its order.
const char* kTodaysBill =
    R"({"customerNumber":"+91 ","numberOfPersons":1,"deliveryCharges":30,"packingCharges":10,"discountAmount":20,)"
    R"("assignTo":"","orderStatus":"Wait","orderType":"dine-in","paymentType":"UPI","tableNo":"T5",)"
    R"("items":[{"id":3,"name":"Dal Makhani","title":"Full","description":"","hsn":"","cgst":2.5,"sgst":2.5,)"
    R"("service_charge":5,"quantity":2,"discount":10,"price":100},)"
    R"({"id":4,"name":"Butter Naan","title":"One","cgst":0,"sgst":0,"service_charge":0,"quantity":2,)"
    R"("discount":0,"price":26.25}],"note":"less oil","kot":7,"invoice_number":"INV-12","extra":{"kept":[1,2]}})";

// Decodes through bills::decode and records a failed decode as a non-fatal test failure carrying
// the codec's message. It then returns an empty Bill, so the test runs on and its later
// expectations fail instead of value() being read from a failed result.
bills::Bill decoded(const std::string& text) {
  auto b = bills::decode(text);
  EXPECT_TRUE(b.ok()) << b.message();
  return b.ok() ? b.value() : bills::Bill{};
}

// Collects the top-level keys in document order. Json is nlohmann's ordered_json, which keeps keys
// in the order parsing met them, so comparing two of these vectors checks key order and not just
// the set of keys.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> out;
  Json doc = Json::parse(text);
  for (auto& [k, v] : doc.items()) out.push_back(k);
  return out;
}

// Unwraps a service result that carries JSON text. On failure it records the message and returns a
// null Json, so the caller's comparisons against it fail.
Json ok_json(const Result<RawJson>& r) {
  EXPECT_TRUE(r.ok()) << r.message();
  return r.ok() ? Json::parse(r.value().text) : Json();
}

// A draft as the page's newBill makes it, with lines of (id, title, name, quantity, price).
Json draft(const std::string& order_type, const std::string& table,
           std::vector<std::tuple<int, std::string, std::string, int, double>> lines) {
  // Each tuple becomes an item with zero cgst, sgst, service charge and discount, so a line's
  // total is quantity times price. For example, Dal Makhani 1 × 210 plus Butter Naan 2 × 40 gives
  // the 290 that the service tests expect as TotalCost.
  Json items = Json::array();
  for (auto& [id, title, name, q, price] : lines)
    items.push_back(Json{{"id", id},
                         {"name", name},
                         {"title", title},
                         {"cgst", 0},
                         {"sgst", 0},
                         {"service_charge", 0},
                         {"quantity", q},
                         {"discount", 0},
                         {"price", price}});
  // The outer keys are those of a stored record. The kot 99 and the invoice number are planted so
  // the tests can show the service ignores them: OpenBill answers with kot 0 and either an empty
  // number or one it issued itself.
  return Json{{"CustomerName", ""},
              {"CustomerAddress", ".."},
              {"Paid", false},
              {"Data",
               {{"customerNumber", "+91 "},
                {"orderType", order_type},
                {"tableNo", table},
                {"items", items},
                {"kot", 99},
                {"invoice_number", "FORGED-1"}}}};
}

// Serialises compactly into the RawJson form that the collection methods take.
RawJson raw(const Json& j) { return RawJson{j.dump()}; }

// Version is compared by every store against the stored record. A document carrying an older
// Version is refused with kStaleBill, as the stale-window test shows.
Id version_of(const Json& bill) { return Id{bill["Version"].get<std::uint64_t>()}; }
Id id_of(const Json& bill) { return Id{bill["ID"].get<std::uint64_t>()}; }

}  // namespace

// ---- the codec -----------------------------------------------------------------------------

TEST(BillCodec, KeepsEveryKeyOfTodaysDocumentInItsOrderAndAddsTheKitchensAfter) {
  bills::Bill b = decoded(kTodaysBill);
  EXPECT_EQ(b.state, bills::State::Settled);  // no state: a finished bill of an older version
  ASSERT_EQ(b.lines.size(), 2u);
  // Prices are held in whole paise: 26.25 reads as 2625.
  EXPECT_EQ(b.lines[1].price, 2625);
  EXPECT_EQ(b.kot, 7);
  EXPECT_EQ(b.invoice_number, "INV-12");
  // Unchanged, it encodes to the same document.
  EXPECT_EQ(Json::parse(bills::encode(b)), Json::parse(kTodaysBill));
  EXPECT_EQ(keys_of(bills::encode(b)), keys_of(kTodaysBill));

  // No line has been sent yet, so the round under KOT 8 carries both lines at their full
  // quantities.
  auto round = bills::send_round(b, 8, "2026-12-18T10:00:00+05:30");
  ASSERT_EQ(round.lines.size(), 2u);
  std::string text = bills::encode(b);
  std::vector<std::string> keys = keys_of(kTodaysBill);
  keys.push_back("kitchen");  // an older bill's state stays unwritten: it reads as settled
  EXPECT_EQ(keys_of(text), keys);
  Json doc = Json::parse(text);
  EXPECT_EQ(doc["kot"], 7);  // the first KOT stays the bill's
  // After the round each item records the quantity the kitchen has (sent) and the KOT numbers it
  // went under (kots).
  EXPECT_EQ(doc["items"][0]["sent"], 2);
  EXPECT_EQ(doc["items"][0]["kots"], Json::array({8}));
  // A key the codec does not know is passed through untouched, even after the kitchen's fields are
  // added.
  EXPECT_EQ(doc["extra"], Json::parse(R"({"kept":[1,2]})"));
  // What was encoded reads back the same.
  bills::Bill again = decoded(text);
  // Encoding the decoded text again gives the identical string, so a store that changes nothing
  // rewrites nothing.
  EXPECT_EQ(bills::encode(again), text);
  ASSERT_EQ(again.rounds.size(), 1u);
  EXPECT_EQ(again.rounds[0].lines[1].quantity, 2);
}

TEST(BillCodec, TotalsAgreeWithTheSharedFixturesOfThePageAndTheReports) {
  // The fixture file is shared with the page and the reports, so all three must agree on every
  // case's total in paise.
  auto fixture = nlohmann::json::parse(read_file(std::string(PELMORA_TEST_FIXTURES) + "/reports/tax-block.json"));
  // Stops the loop from passing vacuously on an empty or unread fixture.
  ASSERT_GT(fixture["cases"].size(), 0u);
  for (const auto& c : fixture["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    EXPECT_EQ(bills::total(decoded(c["data"].dump())), c["total"].get<bills::Paise>());
  }
  // The worked example of the receipt: two lines of 194 and 52.5, delivery
  // 30, packing 10, discount 20.
  EXPECT_EQ(bills::total(decoded(kTodaysBill)), 26650);
}

// check_rules works on raw text, before decoding. The table shows which documents pass: an empty
// object, and one with a sound item. It also shows what each refusal's message must contain: a
// non-object top level, items that are not a list of objects, a quantity outside the whole numbers
// 1 to 999, a negative or non-numeric price, a negative discount or charge, and a tax rate below 0
// or above 100.
TEST(BillCodec, RulesRefuseWhatNoBillMayHold) {
  struct Case {
    const char* doc;
    const char* says;  // "" when the bill is sound
  };
  const Case cases[] = {
      {R"({"items":[{"name":"Tea","quantity":1,"price":10}]})", ""},
      {R"({})", ""},
      {R"("a text")", "not a document"},
      {R"([1,2])", "not a document"},
      {R"(not json)", "not a document"},
      {R"({"items":{"a":1}})", "not a list"},
      {R"({"items":[3]})", "not an item"},
      {R"({"items":[{"name":"Tea","quantity":0,"price":10}]})", "quantity of Tea"},
      {R"({"items":[{"name":"Tea","quantity":1000,"price":10}]})", "from 1 to 999"},
      {R"({"items":[{"name":"Tea","quantity":1.5,"price":10}]})", "whole number"},
      {R"({"items":[{"name":"Tea","quantity":null,"price":10}]})", "quantity of Tea"},
      {R"({"items":[{"name":"Tea","quantity":-2,"price":10}]})", "quantity of Tea"},
      {R"({"items":[{"name":"Tea","quantity":1,"price":-10}]})", "price of Tea cannot be negative"},
      {R"({"items":[{"name":"Tea","quantity":1,"price":"ten"}]})", "price of Tea is not a number"},
      {R"({"items":[{"name":"Tea","quantity":1,"price":10,"discount":-1}]})", "discount on Tea"},
      {R"({"items":[{"name":"Tea","quantity":1,"price":10,"service_charge":-5}]})", "service charge of Tea"},
      {R"({"items":[{"name":"Tea","quantity":1,"price":10,"cgst":-5}]})", "tax rate of Tea"},
      {R"({"items":[{"name":"Tea","quantity":1,"price":10,"sgst":150}]})", "above 100"},
      {R"({"deliveryCharges":-30})", "delivery charge"},
      {R"({"packingCharges":-1})", "packing charge"},
      {R"({"discountAmount":-20})", "discount amount"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    Status st = bills::check_rules(c.doc);
    // An empty expectation means the document must pass. Otherwise the message only has to contain
    // the expected words somewhere, not equal them.
    if (!*c.says) {
      EXPECT_TRUE(st.ok()) << st.message();
    } else {
      // ASSERT rather than EXPECT, so a wrongly accepted document ends the case before the message
      // of an ok status is searched.
      ASSERT_FALSE(st.ok());
      EXPECT_NE(st.message().find(c.says), std::string::npos) << st.message();
    }
  }
}

// ---- the kitchen's rules -------------------------------------------------------------------

TEST(KitchenRules, ARoundCarriesNewLinesAndRaisedQuantitiesOnly) {
  // Dal Makhani 1 and Butter Naan 2; then two more naan and a Paneer Tikka.
  bills::Bill b = decoded(
      R"({"orderType":"dine-in","items":[{"id":1,"title":"Full","name":"Dal Makhani","quantity":1,"price":210},)"
      R"({"id":2,"title":"One","name":"Butter Naan","quantity":2,"price":40}]})");
  // Each step first applies its quantity changes to the bill, then sends a round and compares what
  // the KOT carried, in line order.
  struct Step {
    std::vector<std::pair<int, std::int64_t>> quantities;     // line index, new quantity (-1: append Paneer Tikka)
    std::vector<std::pair<std::string, std::int64_t>> round;  // what the KOT carries
  };
  // In the trace, round 1 sends everything: Dal Makhani 1 and Butter Naan 2. Round 2 finds nothing
  // new. Raising naan 2→4 and adding Paneer Tikka sends only the difference 2 and the new 1.
  // Raising dal 1→3 sends 2.
  const Step steps[] = {
      {{}, {{"Dal Makhani", 1}, {"Butter Naan", 2}}},
      {{}, {}},  // nothing changed: nothing to send
      {{{1, 4}, {-1, 1}}, {{"Butter Naan", 2}, {"Paneer Tikka", 1}}},
      {{{0, 3}}, {{"Dal Makhani", 2}}},
      {{}, {}},
  };
  // kot advances only when a round carried lines. An empty round therefore must not take a number,
  // and must not be stored: three rounds, not five.
  std::int64_t kot = 1;
  for (const auto& step : steps) {
    for (auto [index, q] : step.quantities) {
      if (index < 0) {
        // A hand-built line needs raw as well, since raw is the item document the encoder writes
        // from.
        bills::Line l;
        l.product_id = 9;
        l.name = "Paneer Tikka";
        l.title = "Half";
        l.quantity = q;
        l.raw = Json{{"id", 9}, {"name", "Paneer Tikka"}, {"title", "Half"}, {"quantity", q}, {"price", 180}};
        b.lines.push_back(l);
      } else {
        b.lines[index].quantity = q;
      }
    }
    auto r = bills::send_round(b, kot, "at");
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const auto& l : r.lines) got.emplace_back(l.name, l.quantity);
    EXPECT_EQ(got, step.round) << "round " << kot;
    if (!got.empty()) ++kot;
  }
  EXPECT_EQ(b.rounds.size(), 3u);
  // The bill's own kot stays that of its first round, whatever later rounds are numbered.
  EXPECT_EQ(b.kot, 1);
  // Each line lists only the KOTs it went under: dal under 1 and 3, naan under 1 and 2, Paneer
  // Tikka under 2 alone.
  EXPECT_EQ(b.lines[0].kots, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(b.lines[1].kots, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(b.lines[2].kots, (std::vector<std::int64_t>{2}));
}

TEST(KitchenRules, ACancellationTakesBackWhatWasSentUnderItsLastKot) {
  struct Case {
    // unsent is added to the line after the round, so the kitchen never had it.
    std::int64_t quantity, unsent;  // unsent: raised after the round, not yet sent
    std::size_t index;
    std::string reason;
    const char* refused;  // "" when taken back
    std::int64_t left;    // the line's quantity after (-1: removed)
    std::int64_t amount;  // paise taken back
  };
  // Each case starts from Dal Makhani 3 at 210 with 2.5 + 2.5 tax, all sent under KOT 4. One unit
  // taken back is 210 × 1.05 = 220.50 rupees, that is 22050 paise, and three are 66150. The
  // refusals cover more than the 3 sent, zero, a blank reason, the never-sent Tea at index 1, and
  // an index past the end.
  const Case cases[] = {
      {1, 0, 0, "Customer changed mind", "", 2, 22050},  // 210 + 5 % once
      {3, 0, 0, "Out of stock", "", -1, 66150},          // all of it: the line goes
      {3, 1, 0, "Wrong item entered", "", 1, 66150},     // the unsent one stays
      {4, 0, 0, "Other: spilt", "Only 1 to 3", 3, 0},
      {0, 0, 0, "Other", "Only 1 to 3", 3, 0},
      {1, 0, 0, "   ", "Say why", 3, 0},
      {1, 0, 1, "Out of stock", "was not sent", 3, 0},
      {1, 0, 5, "Out of stock", "no longer on the bill", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason + " " + std::to_string(c.quantity));
    bills::Bill b = decoded(
        R"({"items":[{"id":1,"title":"Full","name":"Dal Makhani","quantity":3,"price":210,"cgst":2.5,"sgst":2.5}]})");
    // The round is sent before the raise, so the raise is exactly what the kitchen has not got.
    bills::send_round(b, 4, "at");
    b.lines[0].quantity += c.unsent;
    bills::Line tea;
    tea.name = "Tea";
    tea.quantity = 1;
    tea.raw = Json{{"name", "Tea"}, {"quantity", 1}, {"price", 10}};
    // Tea is never sent, and it keeps the bill from becoming empty when the dal line is removed.
    b.lines.push_back(tea);  // never sent
    // The arguments are the line index, the quantity to take back, the reason and the time.
    auto r = bills::cancel_line(b, c.index, c.quantity, c.reason, "later");
    if (*c.refused) {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.message().find(c.refused), std::string::npos) << r.message();
      // A refused cancellation must leave the bill as it was: no record, and the quantity
      // unchanged.
      EXPECT_TRUE(b.cancellations.empty());
      EXPECT_EQ(b.lines[0].quantity, 3);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.message();
    // The cancellation is filed under KOT 4, the last KOT the line went under.
    EXPECT_EQ(r.value().kot, 4);
    EXPECT_EQ(r.value().quantity, c.quantity);
    EXPECT_EQ(r.value().amount, c.amount);
    ASSERT_EQ(b.cancellations.size(), 1u);
    if (c.left < 0) {
      ASSERT_EQ(b.lines.size(), 1u);
      EXPECT_EQ(b.lines[0].name, "Tea");
    } else {
      EXPECT_EQ(b.lines[0].quantity, c.left);
      // Both quantity and sent fall by the cancelled amount. In the case with one unsent unit,
      // quantity 4 − 3 leaves 1 and sent 3 − 3 leaves 0.
      EXPECT_EQ(b.lines[0].sent, 3 - c.quantity);
    }
    // The next round carries only what was never sent.
    auto next = bills::next_round_lines(b);
    std::int64_t unsent_dal = 0;
    for (const auto& l : next)
      if (l.name == "Dal Makhani") unsent_dal = l.quantity;
    EXPECT_EQ(unsent_dal, c.unsent);
  }
}

TEST(KitchenRules, AnEditMayRaiseButNotLowerOrDropWhatTheKitchenHas) {
  // The stored bill has dal 2 and naan 1, both sent under KOT 3. Each edit is checked against this
  // stored bill.
  bills::Bill stored = decoded(R"({"items":[{"id":1,"title":"Full","name":"Dal Makhani","quantity":2,"price":210},)"
                               R"({"id":2,"title":"One","name":"Butter Naan","quantity":1,"price":40}]})");
  bills::send_round(stored, 3, "at");
  struct Case {
    const char* items;
    const char* refused;
  };
  // The cases are: raising dal to 3 is accepted; reordering the lines with forged sent marks is
  // accepted; lowering dal below its 2 sent is refused; dropping the sent naan is refused. Each
  // refusal names the line.
  const Case cases[] = {
      {R"([{"id":1,"title":"Full","name":"Dal Makhani","quantity":3},{"id":2,"title":"One","name":"Butter Naan","quantity":1}])",
       ""},
      {R"([{"id":2,"title":"One","name":"Butter Naan","quantity":1,"sent":0},{"id":1,"title":"Full","name":"Dal Makhani","quantity":2,"sent":9}])",
       ""},
      {R"([{"id":1,"title":"Full","name":"Dal Makhani","quantity":1},{"id":2,"title":"One","name":"Butter Naan","quantity":1}])",
       "Dal Makhani: 2 went to the kitchen"},
      {R"([{"id":1,"title":"Full","name":"Dal Makhani","quantity":2}])", "Butter Naan went to the kitchen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    // The edited bill comes from the page and holds only a note and the items, so it carries no
    // rounds of its own.
    bills::Bill edited = decoded(std::string(R"({"note":"x","items":)") + c.items + "}");
    auto r = bills::apply_edit(stored, edited);
    if (*c.refused) {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.message().find(c.refused), std::string::npos) << r.message();
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.message();
    // The kitchen's marks come from the stored bill, never from the page.
    for (const auto& l : r.value().lines) {
      // Marks follow each line whatever its position, and forged values are overwritten. In the
      // raise case dal is at 3 but sent stays 2, because the extra one is unsent.
      EXPECT_EQ(l.sent, l.name == "Dal Makhani" ? 2 : 1);
      EXPECT_EQ(l.kots, (std::vector<std::int64_t>{3}));
    }
    // The round history also comes from the stored bill, not from the edited one.
    EXPECT_EQ(r.value().rounds.size(), 1u);
  }
}

TEST(KitchenRules, MergeKeepsBothHistoriesAndCountsEachLineOnce) {
  // Bill a has dal 1 sent under KOT 2. Bill b has dal 2 and Lassi 1 sent under KOT 1, then one
  // more Lassi is added and one dal is taken back, which leaves b's dal at 1 sent.
  bills::Bill a = decoded(R"({"items":[{"id":1,"title":"Full","name":"Dal Makhani","quantity":1,"price":210}]})");
  bills::Bill b = decoded(R"({"items":[{"id":1,"title":"Full","name":"Dal Makhani","quantity":2,"price":210},)"
                          R"({"id":5,"title":"One","name":"Lassi","quantity":1,"price":60}]})");
  bills::send_round(a, 2, "at");
  bills::send_round(b, 1, "at");
  b.lines[1].quantity = 2;  // one more Lassi not yet sent
  ASSERT_TRUE(bills::cancel_line(b, 0, 1, "Out of stock", "later").ok());
  // The total is taken before merging, because merge empties b.
  bills::Paise before = bills::total(a) + bills::total(b);
  // The numbers 10 and 11 are the ids the two bills record of each other: mergedFrom on a and
  // mergedInto on b.
  bills::merge(a, 10, b, 11);
  ASSERT_EQ(a.lines.size(), 2u);
  // The two dal lines become one: quantity 1 + 1 = 2 and sent 2. Their KOT lists are joined with
  // a's first, giving {2, 1}.
  EXPECT_EQ(a.lines[0].quantity, 2);
  EXPECT_EQ(a.lines[0].sent, 2);
  EXPECT_EQ(a.lines[0].kots, (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(a.lines[1].sent, 1);
  ASSERT_EQ(a.rounds.size(), 2u);
  // Rounds from both bills are sorted by KOT, so b's KOT 1 comes first.
  EXPECT_EQ(a.rounds[0].kot, 1);  // in KOT order
  EXPECT_EQ(a.cancellations.size(), 1u);
  EXPECT_EQ(a.merged_from, (std::vector<std::int64_t>{11}));
  EXPECT_EQ(b.state, bills::State::Merged);
  EXPECT_EQ(b.merged_into, 10);
  EXPECT_TRUE(b.lines.empty());
  EXPECT_EQ(bills::total(a), before);
  // Only the unsent Lassi goes in the next round.
  auto next = bills::next_round_lines(a);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].name, "Lassi");
  EXPECT_EQ(next[0].quantity, 1);
}

// ---- the service -----------------------------------------------------------------------------

class Bills : public ::testing::Test {
 protected:
  // Each test gets a fresh database. Both collections share that one handle, so the older invoice
  // methods see what the bill methods stored.
  TestDb t;
  BillsCollection bills{t.db};
  ModelsCollection models{t.db};
  // The start value is taken as the last number used. With "1" the first number issued is INV-2,
  // and a later start of 100 gives INV-101.
  void SetUp() override { ASSERT_TRUE(bills.SetNumbering("INV-", RawJson{"\"1\""}).ok()); }
};

TEST_F(Bills, ADinnerAtTableFiveSendsEachRoundOnceAndTakesBackWithAReason) {
  // Counts on_bill_saved callbacks, one per store that reached the database.
  int saved = 0;
  bills.on_bill_saved([&] { ++saved; });
  Json bill = ok_json(bills.OpenBill(
      raw(draft("dine-in", "T5", {{1, "Full", "Dal Makhani", 1, 210}, {2, "One", "Butter Naan", 2, 40}}))));
  EXPECT_EQ(bill["Data"]["state"], "open");
  EXPECT_EQ(bill["Data"]["invoice_number"], "");  // a table gets its number when it is printed
  EXPECT_EQ(bill["Data"]["kot"], 0);
  EXPECT_EQ(bill["TotalCost"], 290);
  EXPECT_EQ(bill["Version"], 1);
  // NextKotNumber only previews; the number is taken when a round is sent.
  EXPECT_EQ(bills.NextKotNumber().value(), 1);

  // A second bill at the same table is refused.
  auto twice = bills.OpenBill(raw(draft("dine-in", "T5", {})));
  ASSERT_FALSE(twice.ok());
  // A dine-in table may hold one open bill at a time. The message is checked whole.
  EXPECT_EQ(twice.message(), "Table T5 already has an open bill");

  // SendRound answers with both the round and the updated bill. The bill is carried forward, since
  // its new Version is needed for the next call.
  Json sent = ok_json(bills.SendRound(id_of(bill), version_of(bill)));
  EXPECT_EQ(sent["round"]["kot"], 1);
  EXPECT_EQ(sent["round"]["lines"].size(), 2u);
  bill = sent["bill"];
  EXPECT_EQ(bill["Data"]["kot"], 1);

  // KOT again with nothing new: no round, nothing stored.
  Json again = ok_json(bills.SendRound(id_of(bill), version_of(bill)));
  EXPECT_TRUE(again["round"].is_null());
  EXPECT_EQ(again["bill"]["Version"], bill["Version"]);

  // Twenty minutes later: two more naan and a Paneer Tikka.
  Json edit = bill;
  edit["Data"]["items"][1]["quantity"] = 4;
  // Borrows one item document from a draft to add the Paneer Tikka line.
  edit["Data"]["items"].push_back(draft("dine-in", "", {{3, "Half", "Paneer Tikka", 1, 180}})["Data"]["items"][0]);
  edit["TotalCost"] = 1;  // the backend works the total out
  bill = ok_json(bills.SaveBill(raw(edit)));
  // The total is worked out from the lines: 210 + 4 × 40 + 180 = 550, not the 1 that the edit
  // claimed.
  EXPECT_EQ(bill["TotalCost"], 210 + 160 + 180);
  sent = ok_json(bills.SendRound(id_of(bill), version_of(bill)));
  EXPECT_EQ(sent["round"]["kot"], 2);
  ASSERT_EQ(sent["round"]["lines"].size(), 2u);
  EXPECT_EQ(sent["round"]["lines"][0]["name"], "Butter Naan");
  EXPECT_EQ(sent["round"]["lines"][0]["quantity"], 2);
  EXPECT_EQ(sent["round"]["lines"][1]["name"], "Paneer Tikka");
  bill = sent["bill"];
  // The naan line has now gone under KOT 1 and KOT 2.
  EXPECT_EQ(bill["Data"]["items"][1]["kots"], Json::array({1, 2}));

  // Lowering a sent line by a store is refused; a cancellation takes it back.
  Json lower = bill;
  // The naan had 4 sent, so a plain store of 3 would lower what the kitchen has.
  lower["Data"]["items"][1]["quantity"] = 3;
  auto refused = bills.SaveBill(raw(lower));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("went to the kitchen"), std::string::npos);
  // Line index 1, the naan, and quantity 1. Here the amount comes back in rupees, 40.0, while
  // bills::cancel_line reports paise.
  Json cancelled = ok_json(bills.CancelLine(id_of(bill), version_of(bill), Id{1}, Id{1}, "Customer changed mind"));
  EXPECT_EQ(cancelled["cancellation"]["kot"], 2);
  EXPECT_EQ(cancelled["cancellation"]["quantity"], 1);
  EXPECT_EQ(cancelled["cancellation"]["amount"], 40.0);
  bill = cancelled["bill"];
  EXPECT_EQ(bill["Data"]["items"][1]["quantity"], 3);
  // The total drops by one naan: 210 + 3 × 40 + 180 = 510.
  EXPECT_EQ(bill["TotalCost"], 210 + 120 + 180);
  EXPECT_EQ(bill["Data"]["kitchen"]["cancellations"].size(), 1u);

  // Printing issues the number; settling keeps it.
  bill = ok_json(bills.PrintBill(id_of(bill), version_of(bill)));
  EXPECT_EQ(bill["Data"]["state"], "printed");
  // Nothing was numbered before this, so printing takes INV-2.
  EXPECT_EQ(bill["Data"]["invoice_number"], "INV-2");
  bill = ok_json(bills.SettleBill(id_of(bill), version_of(bill), true, "Cash"));
  EXPECT_EQ(bill["Data"]["state"], "settled");
  EXPECT_EQ(bill["Data"]["invoice_number"], "INV-2");
  EXPECT_EQ(bill["Data"]["paymentType"], "Cash");
  EXPECT_EQ(bill["Paid"], true);
  // The seven stores are open, round, save, round, cancel, print and settle.
  EXPECT_EQ(saved, 7);  // every store, none for the refused ones or the empty round
  // The table is free again.
  EXPECT_TRUE(bills.OpenBill(raw(draft("dine-in", "T5", {}))).ok());
  // The list and the reports see the bill as the editor does.
  Json listed = ok_json(models.ListInvoices("all", "", ""));
  // 510 is the settled bill's total. The list reads the same stored TotalCost and Version that the
  // editor saw.
  EXPECT_EQ(listed[0]["TotalCost"], 510);
  EXPECT_EQ(listed[0]["Version"], bill["Version"]);
}

TEST_F(Bills, AStaleWindowIsRefusedAndLosesNothing) {
  Json bill = ok_json(bills.OpenBill(raw(draft("dine-in", "T1", {{1, "Full", "Dal Makhani", 1, 210}}))));
  // Two windows hold the same Version. Only the first to store wins.
  Json first = bill, second = bill;
  first["Data"]["note"] = "no onion";
  second["Data"]["items"][0]["quantity"] = 5;
  ASSERT_TRUE(bills.SaveBill(raw(first)).ok());
  auto stale = bills.SaveBill(raw(second));
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.message(), kStaleBill);
  // A Version made stale by the first save is refused by SendRound as well as by SaveBill.
  EXPECT_EQ(bills.SendRound(id_of(bill), version_of(bill)).message(), kStaleBill);
  Json now = ok_json(bills.GetBill(id_of(bill)));
  EXPECT_EQ(now["Data"]["note"], "no onion");
  // The refused store left no trace: the note is the first window's, and the quantity is
  // unchanged.
  EXPECT_EQ(now["Data"]["items"][0]["quantity"], 1);

  // Two clients raising one line 100 times each, reloading when refused:
  // every acknowledged store is in the bill.
  std::atomic<int> acknowledged{0};
  // Each client reloads, raises the quantity by one and retries until 100 of its stores are
  // accepted.
  auto client = [&] {
    for (int done = 0; done < 100;) {
      Json b = ok_json(bills.GetBill(id_of(bill)));
      b["Data"]["items"][0]["quantity"] = b["Data"]["items"][0]["quantity"].get<int>() + 1;
      if (bills.SaveBill(raw(b)).ok()) {
        ++done;
        ++acknowledged;
      }
    }
  };
  std::thread a(client), b(client);
  a.join();
  b.join();
  EXPECT_EQ(acknowledged.load(), 200);
  // Starting from 1, 200 accepted raises give 201. No accepted raise was overwritten by the other
  // client working from the same Version.
  EXPECT_EQ(ok_json(bills.GetBill(id_of(bill)))["Data"]["items"][0]["quantity"], 201);
}

TEST_F(Bills, NumbersAreIssuedOnceAndNeverReusedAfterARestart) {
  // A takeaway bill is numbered at once; a table only when printed.
  Json pickup = ok_json(bills.OpenBill(raw(draft("pick-up", "", {{1, "Full", "Dal Makhani", 1, 210}}))));
  // A pick-up bill is numbered on opening and stored as settled at once. With the series at 1 it
  // gets INV-2.
  EXPECT_EQ(pickup["Data"]["invoice_number"], "INV-2");
  EXPECT_EQ(pickup["Data"]["state"], "settled");
  // A table opened and cancelled before printing uses no number.
  Json t1 = ok_json(bills.OpenBill(raw(draft("dine-in", "T1", {{1, "Full", "Dal Makhani", 1, 210}}))));
  t1 = ok_json(bills.CancelBill(id_of(t1), version_of(t1), "Guests left"));
  EXPECT_EQ(t1["Data"]["state"], "cancelled");
  // The cancelled table was never printed, so the next number is still free for T2's print, INV-3.
  EXPECT_EQ(t1["Data"]["invoice_number"], "");
  // A printed bill that is cancelled keeps its number.
  Json t2 = ok_json(bills.OpenBill(raw(draft("dine-in", "T2", {{1, "Full", "Dal Makhani", 1, 210}}))));
  t2 = ok_json(bills.PrintBill(id_of(t2), version_of(t2)));
  EXPECT_EQ(t2["Data"]["invoice_number"], "INV-3");
  t2 = ok_json(bills.CancelBill(id_of(t2), version_of(t2), "Walked out"));
  EXPECT_EQ(t2["Data"]["invoice_number"], "INV-3");
  ASSERT_TRUE(models.DeleteInvoice(id_of(pickup)).ok());
  // The deleted pick-up bill's INV-2 still counts, and the highest stays 3.
  EXPECT_EQ(models.HighestInvoiceNumber("INV-").value(), 3);

  // After a restart (a new handle on the same file, migrated again) the
  // series goes on; a deleted bill's number stays taken.
  std::string path = t.db->path();
  db::Database::Options o;
  // Turns off statement logging for the reopened handle.
  o.log_statements = false;
  auto reopened = db::Database::open(path, o).value();
  // Migrating an already current database must succeed and keep the counters.
  ASSERT_TRUE(records::migrate(*reopened).ok());
  BillsCollection after(reopened);
  Json next = ok_json(after.OpenBill(raw(draft("delivery", "", {{1, "Full", "Dal Makhani", 1, 210}}))));
  // INV-4 follows the INV-3 issued before the reopen.
  EXPECT_EQ(next["Data"]["invoice_number"], "INV-4");
  // A start number above the series moves it on.
  ASSERT_TRUE(after.SetNumbering("INV-", RawJson{"100"}).ok());
  // An online order is numbered on opening, like a pick-up.
  next = ok_json(after.OpenBill(raw(draft("online", "", {}))));
  EXPECT_EQ(next["Data"]["invoice_number"], "INV-101");

  // The older method cannot store a number already issued.
  auto dup = ModelsCollection(reopened).CreateInvoice("x", "", 0, false, RawJson{R"({"invoice_number":"INV-3"})"});
  ASSERT_FALSE(dup.ok());
  EXPECT_NE(dup.message().find("INV-3 is already used"), std::string::npos);
  // ... and a number it stores moves the series.
  ASSERT_TRUE(
      ModelsCollection(reopened).CreateInvoice("x", "", 0, false, RawJson{R"({"invoice_number":"INV-150"})"}).ok());
  // The stored INV-150 raises the series past the 101 it had reached, so the next number is
  // INV-151.
  EXPECT_EQ(ok_json(after.OpenBill(raw(draft("online", "", {}))))["Data"]["invoice_number"], "INV-151");
}

TEST_F(Bills, MoveAndMergeKeepTheKitchenHistory) {
  Json a = ok_json(bills.OpenBill(raw(draft("dine-in", "T1", {{1, "Full", "Dal Makhani", 1, 210}}))));
  Json b = ok_json(bills.OpenBill(raw(draft("dine-in", "T2", {{2, "One", "Butter Naan", 2, 40}}))));
  // Both bills send a round first, so the move and the merge carry kitchen history.
  a = ok_json(bills.SendRound(id_of(a), version_of(a)))["bill"];
  b = ok_json(bills.SendRound(id_of(b), version_of(b)))["bill"];
  auto taken = bills.MoveBill(id_of(a), version_of(a), "T2");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.message(), "Table T2 already has an open bill");
  // R2 is free, so the move succeeds and frees T1.
  a = ok_json(bills.MoveBill(id_of(a), version_of(a), "R2"));
  EXPECT_EQ(a["Data"]["tableNo"], "R2");
  a = ok_json(bills.MergeBill(id_of(a), version_of(a), id_of(b), version_of(b)));
  EXPECT_EQ(a["Data"]["items"].size(), 2u);
  EXPECT_EQ(a["Data"]["kitchen"]["rounds"].size(), 2u);
  EXPECT_EQ(a["Data"]["mergedFrom"], Json::array({id_of(b).value}));
  // The total is 210 + 2 × 40 = 290, with both bills' lines now in a.
  EXPECT_EQ(a["TotalCost"], 290);
  Json gone = ok_json(bills.GetBill(id_of(b)));
  EXPECT_EQ(gone["Data"]["state"], "merged");
  EXPECT_EQ(gone["Data"]["mergedInto"], id_of(a).value);
  // The merged bill keeps its record, but with no lines, so its total is 0.
  EXPECT_EQ(gone["TotalCost"], 0);
  Json open = ok_json(bills.ListOpenBills());
  ASSERT_EQ(open["rows"].size(), 1u);
  EXPECT_EQ(open["rows"][0]["Data"]["tableNo"], "R2");
  // kotCount counts the rounds of both bills after the merge.
  EXPECT_EQ(open["rows"][0]["Data"]["kotCount"], 2);
  // T2 is free now.
  EXPECT_TRUE(bills.OpenBill(raw(draft("dine-in", "T2", {}))).ok());
}

TEST_F(Bills, TheOlderStoreMethodsRefuseRuleBreakingBills) {
  struct Case {
    double total;
    const char* doc;
    const char* says;
  };
  // The stored total must equal what the lines give: 300 or 10 against lines worth 290 or nothing
  // is refused. Only the first case is stored, which the count of 1 at the end checks.
  const Case cases[] = {
      {290, R"({"items":[{"name":"Dal","quantity":1,"price":290}]})", ""},
      {300, R"({"items":[{"name":"Dal","quantity":1,"price":290}]})", "does not follow from its lines"},
      {10, R"({})", "does not follow"},
      {0, R"("text")", "not a document"},
      {0, R"({"items":[{"name":"Dal","quantity":0,"price":290}]})", "quantity of Dal"},
      {-290, R"({"items":[{"name":"Dal","quantity":1,"price":-290}]})", "cannot be negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    Status made = models.CreateInvoice("c", "", c.total, false, RawJson{c.doc});
    // Id 1 is the record created by the first case. In the refused cases the update gets the same
    // bill and must refuse it too.
    Status updated = models.UpdateInvoice(Id{1}, "c", "", c.total, false, RawJson{c.doc});
    if (!*c.says) {
      EXPECT_TRUE(made.ok()) << made.message();
      EXPECT_TRUE(updated.ok()) << updated.message();
      continue;
    }
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.message().find(c.says), std::string::npos) << made.message();
    // For updates only the refusal is checked, not the wording.
    ASSERT_FALSE(updated.ok());
  }
  EXPECT_EQ(models.CountInvoices().value(), 1);
}

TEST_F(Bills, TheBillMethodsRefuseRuleBreakingBillsWithTheirReason) {
  Json bill = ok_json(bills.OpenBill(raw(draft("dine-in", "T7", {{1, "Full", "Dal Makhani", 1, 210}}))));
  struct Case {
    std::function<void(Json&)> edit;
    const char* says;
  };
  // Each edit breaks one rule on a copy of the open bill. The last one erases Version, which the
  // service treats as stale.
  const Case cases[] = {
      {[](Json& b) { b["Data"]["items"][0]["quantity"] = 0; }, "quantity of Dal Makhani"},
      {[](Json& b) { b["Data"]["items"][0]["quantity"] = 1000; }, "from 1 to 999"},
      {[](Json& b) { b["Data"]["items"][0]["price"] = -210; }, "cannot be negative"},
      {[](Json& b) { b["Data"]["deliveryCharges"] = -30; }, "delivery charge"},
      {[](Json& b) { b["Data"] = "not a bill"; }, "has no details"},
      {[](Json& b) { b.erase("Version"); }, kStaleBill},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    Json edited = bill;
    c.edit(edited);
    auto saved = bills.SaveBill(raw(edited));
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.message().find(c.says), std::string::npos) << saved.message();
    // The same rule-breaking document must also be refused by OpenBill. The table moves to T8 so a
    // refusal cannot come from T7 already having an open bill.
    Json opened = edited;
    if (opened["Data"].is_object()) opened["Data"]["tableNo"] = "T8";
    // Without a Version there is no stale check for OpenBill to make, so that case is skipped
    // here.
    if (edited.contains("Version")) {
      EXPECT_FALSE(bills.OpenBill(raw(opened)).ok());
    }
  }
  EXPECT_FALSE(bills.OpenBill(RawJson{"[1,2]"}).ok());
  // Nothing of them was stored.
  EXPECT_EQ(ok_json(bills.GetBill(id_of(bill))), bill);
  EXPECT_EQ(models.CountInvoices().value(), 1);
}

// A database of the version before: the old tables, bills of every kind,
// numbers issued twice after a delete.
TEST(BillsUpgrade, AnOlderDatabaseOpensListsAndSumsAsBeforeAndItsNumbersGoOn) {
  TempDir dir;
  // The hand-built file mimics an older database: the old tables with no version, counter or
  // issued-number columns.
  std::string path = dir.file("db.sqlite");
  db::Database::Options o;
  o.log_statements = false;
  {
    auto d = db::Database::open(path, o).value();
    const std::string common =
        "`id` integer PRIMARY KEY AUTOINCREMENT,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,";
    sql_rows(*d, "CREATE TABLE `invoices` (" + common +
                     "`customer_name` text,`customer_address` text,`total_cost` real DEFAULT 0,"
                     "`paid` numeric DEFAULT false,`data` JSON DEFAULT '{}')");
    sql_rows(*d, "CREATE INDEX `idx_invoices_deleted_at` ON `invoices`(`deleted_at`)");
    sql_rows(*d, "CREATE TABLE `categories` (" + common +
                     "`name` text NOT NULL,`description` text,`data` JSON DEFAULT '{}')");
    sql_rows(*d, "CREATE TABLE `products` (" + common +
                     "`name` text NOT NULL,`description` text,`category_id` integer,`data` JSON DEFAULT '{}')");
    std::string doc = kTodaysBill;
    auto with_number = [&](const std::string& n) {
      std::string d2 = doc;
      // Swaps the six characters of the invoice number in the template for n.
      d2.replace(d2.find("INV-12"), 6, n);
      return d2;
    };
    const std::string now = "2026-12-18 12:00:00+05:30";
    // The deleted argument is SQL text, either NULL or a quoted time, and is put in as it stands.
    // Every row stores a total of 266.5 and paid 1.
    auto insert = [&](const std::string& data, const std::string& deleted) {
      sql_rows(*d,
               "INSERT INTO invoices (created_at, updated_at, deleted_at, customer_name, customer_address, "
               "total_cost, paid, data) VALUES ('" +
                   now + "','" + now + "'," + deleted + ",'Asha','..',266.5,1,'" + data + "')");
    };
    insert(with_number("INV-12"), "NULL");
    insert(with_number("INV-40"), "'" + std::string(now) + "'");  // deleted: its number stays taken
    insert(with_number("INV-12"), "NULL");                        // given twice by the old numbering
    insert(with_number("A1-7"), "NULL");
    // A row with only a creation time and NULL data, which the list and the reports must still
    // take.
    sql_rows(*d, "INSERT INTO invoices (created_at, data) VALUES ('" + now + "', NULL)");
  }
  auto d = db::Database::open(path, o).value();
  ASSERT_TRUE(records::migrate(*d).ok());
  ModelsCollection models(d);
  Json list = ok_json(models.ListInvoices("all", "", ""));
  // The deleted row is left out; the three bills and the NULL row remain.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["Data"], Json::parse(kTodaysBill));  // byte for byte, as before
  EXPECT_EQ(list[0]["TotalCost"], 266.5);
  // A row from before versioning reads as Version 0.
  EXPECT_EQ(list[0]["Version"], 0);
  EXPECT_TRUE(list[3]["Data"].is_null());
  // Migration leaves the stored text as it was, not re-encoded.
  EXPECT_EQ(sql_rows(*d, "SELECT data FROM invoices WHERE id = 1")[0][0], kTodaysBill);
  ReportsCollection reports(d);
  // 18 December in India, as the page bounds it.
  Json tax = ok_json(reports.TaxSummary("2026-12-17T18:30:00.000Z", "2026-12-17T18:30:00.000Z"));
  EXPECT_EQ(tax["bills"], 4);
  // Three bills at 26650 paise each, with the NULL row adding nothing to either the computed or
  // the stored sum.
  EXPECT_EQ(tax["computed"], 3 * 26650);
  EXPECT_EQ(tax["stored"], 3 * 26650);
  // The numbers: one read at this first start, kept in the counters.
  EXPECT_EQ(sql_rows(*d, "SELECT value FROM counters WHERE name = 'invoice:INV-'")[0][0], "40");
  EXPECT_EQ(sql_rows(*d, "SELECT value FROM counters WHERE name = 'kot'")[0][0], "7");
  // INV-12 appears in two rows but is recorded as issued only once.
  EXPECT_EQ(sql_rows(*d, "SELECT count(*) FROM invoices WHERE issued_number = 'INV-12'")[0][0], "1");
  EXPECT_EQ(models.HighestInvoiceNumber("INV-").value(), 40);
  EXPECT_EQ(models.HighestInvoiceNumber("A1-").value(), 7);
  EXPECT_EQ(models.HighestInvoiceNumber("A").value(), 0);  // "1-7" is no number
  BillsCollection bills(d);
  ASSERT_TRUE(bills.SetNumbering("INV-", RawJson{"\"1\""}).ok());
  // The KOT series goes on from the seeded 7.
  EXPECT_EQ(bills.NextKotNumber().value(), 8);
  // The older page's own counter (reset since the newest bill's KOT 7) is
  // taken once; a second call, from another window or a later start,
  // changes nothing, and a counter that is no KOT number is refused.
  EXPECT_FALSE(bills.AdoptKotCounter(Id{1000000}).ok());
  ASSERT_TRUE(bills.AdoptKotCounter(Id{2}).ok());
  EXPECT_EQ(bills.NextKotNumber().value(), 3);
  ASSERT_TRUE(bills.AdoptKotCounter(Id{41}).ok());
  EXPECT_EQ(bills.NextKotNumber().value(), 3);
  Json b = ok_json(bills.OpenBill(raw(draft("pick-up", "", {{1, "Full", "Dal Makhani", 1, 210}}))));
  // A start of "1" does not pull the series back below the 40 already seeded, so the next number
  // is INV-41.
  EXPECT_EQ(b["Data"]["invoice_number"], "INV-41");
  // An old bill opened from its card is a settled one and can still be edited.
  Json old = list[0];
  old["Data"]["note"] = "edited";
  Json saved = ok_json(bills.SaveBill(raw(old)));
  EXPECT_EQ(saved["Data"]["note"], "edited");
  EXPECT_EQ(saved["Data"]["invoice_number"], "INV-12");
  EXPECT_EQ(saved["TotalCost"], 266.5);
  // Migrating again changes nothing.
  ASSERT_TRUE(records::migrate(*d).ok());
  // A second migration keeps the counter at 41 and does not re-read 40 from the bills.
  EXPECT_EQ(sql_rows(*d, "SELECT value FROM counters WHERE name = 'invoice:INV-'")[0][0], "41");
}

namespace {
// Nanoseconds of a local wall time in the test's zone.
timetext::Instant local_at(int y, int mon, int d, int h, int min, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  tm.tm_sec = s;
  // -1 lets mktime decide whether daylight time is in force, so a wall time such as 01:00 on a
  // spring-forward night maps to the correct instant.
  tm.tm_isdst = -1;
  // mktime reads the fields in the process's local zone. The cast to Instant comes before the
  // multiplication so the nanosecond count is worked out at Instant's width.
  return static_cast<timetext::Instant>(std::mktime(&tm)) * 1'000'000'000;
}
}  // namespace

// The KOT day is the PC's local day: midnight there, whatever the offset
// (New York's spring-forward night and a December night are both crossed).
ZONED_TEST_F(Bills, DailyKotNumbersStartAgainAtLocalMidnight) {
  enum Step { Send, Reset, DailyOn, DailyOff };
  struct Case {
    const char* when;
    timetext::Instant at;
    Step step;
    std::int64_t kot;   // the round's KOT (Send only)
    std::int64_t next;  // NextKotNumber afterwards
  };
  // The trace goes like this. Before the option, numbers run on across midnight: 1, 2. Ticking it
  // mid-day keeps the day going at 3. The next midnight starts again at 1, and Reset also brings
  // 1. After days with no rounds the first round is 1. Clearing the option lets the count run on.
  // Ticking it again on a day after the last round shows 1 at once.
  const Case cases[] = {
      {"running counter, before the option", local_at(2026, 3, 7, 22, 0, 0), Send, 1, 2},
      {"next day, still running", local_at(2026, 3, 8, 1, 0, 0), Send, 2, 3},
      {"option ticked halfway through a day", local_at(2026, 3, 8, 1, 30, 0), DailyOn, 0, 3},
      {"same day, numbers go on", local_at(2026, 3, 8, 3, 30, 0), Send, 3, 4},
      {"last second of the day", local_at(2026, 3, 8, 23, 59, 59), Send, 4, 5},
      {"midnight: the screen shows 1 before any round", local_at(2026, 3, 9, 0, 0, 0), DailyOn, 0, 1},
      {"first round of the day", local_at(2026, 3, 9, 0, 0, 1), Send, 1, 2},
      {"second round", local_at(2026, 3, 9, 12, 0, 0), Send, 2, 3},
      {"Reset mid-day", local_at(2026, 3, 9, 12, 1, 0), Reset, 0, 1},
      {"after the reset", local_at(2026, 3, 9, 12, 2, 0), Send, 1, 2},
      {"days without rounds in between", local_at(2026, 3, 12, 9, 0, 0), Send, 1, 2},
      {"option cleared: a new day goes on counting", local_at(2026, 3, 12, 9, 5, 0), DailyOff, 0, 2},
      {"next day, running", local_at(2026, 3, 13, 9, 0, 0), Send, 2, 3},
      {"ticked again on a later day", local_at(2026, 12, 17, 23, 59, 0), DailyOn, 0, 1},
      {"first round of 17 December", local_at(2026, 12, 17, 23, 59, 30), Send, 1, 2},
      {"first round of 18 December", local_at(2026, 12, 18, 0, 0, 30), Send, 1, 2},
  };
  timetext::Instant now = 0;
  // set_clock replaces the collection's time source. The lambda reads now by reference, so each
  // case's time holds until the next case changes it.
  bills.set_clock([&] { return now; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    now = c.at;
    switch (c.step) {
      case Send: {
        // No table is given, so many open bills can exist together. Each fresh bill has a line, so
        // every Send stores a round and takes a number.
        Json bill = ok_json(bills.OpenBill(raw(draft("dine-in", "", {{1, "Full", "Dal Makhani", 1, 210}}))));
        Json sent = ok_json(bills.SendRound(id_of(bill), version_of(bill)));
        EXPECT_EQ(sent["round"]["kot"], c.kot);
        EXPECT_EQ(sent["bill"]["Data"]["kot"], c.kot);
        break;
      }
      case Reset: ASSERT_TRUE(bills.ResetKot().ok()); break;
      case DailyOn:
      case DailyOff: ASSERT_TRUE(bills.SetKotDaily(c.step == DailyOn).ok()); break;
    }
    // NextKotNumber is checked after every step, option changes and resets included, since it must
    // show the day's next number before any round.
    EXPECT_EQ(bills.NextKotNumber().value(), c.next);
  }
  // The option is kept with the counters: a restart before the page has
  // said it again still starts the day at 1.
  BillsCollection after_restart{t.db};
  after_restart.set_clock([] { return local_at(2026, 12, 19, 0, 0, 1); });
  EXPECT_EQ(after_restart.NextKotNumber().value(), 1);
}
