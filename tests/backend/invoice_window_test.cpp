// The day list's text window: ListInvoices first drops rows by a plain
// comparison with dates three days beyond its bounds, then tests the rest as
// instants. These rows sit where a too narrow window, or text order taken
// for time order, would lose or add one; the far years are where 64-bit
// nanoseconds run out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/record_services.h"
#include "records/time_text.h"
#include "test_support.h"
#include "zoned.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

struct RecordsInvoiceWindow : ::testing::Test {
  TestDb t;
  ModelsCollection m{t.db};

  // One invoice per stored created_at text ("" leaves it NULL); ids 1, 2, ...
  void make(const std::vector<std::string>& created) {
    for (size_t i = 0; i < created.size(); ++i) {
      ASSERT_TRUE(m.CreateInvoice("guest", "", 10, false, priced(10)).ok());
      std::string value = created[i].empty() ? "NULL" : "'" + created[i] + "'";
      sql_rows(*t.db, "UPDATE invoices SET created_at = " + value + " WHERE id = " + std::to_string(i + 1));
    }
  }
  std::vector<int> ids(const std::string& from, const std::string& to) {
    auto r = m.ListInvoices("all", from, to);
    EXPECT_TRUE(r.ok()) << r.message();
    std::vector<int> out;
    for (auto& i : nlohmann::json::parse(r.value().text)) out.push_back(i["ID"]);
    return out;
  }
};

}  // namespace

ZONED_TEST_F(RecordsInvoiceWindow, RowsOfFarOffsetsAndOtherShapesAreJudgedAsInstants) {
  // The page's bounds for 31 July in India: 30 July 18:30 UTC up to (with the
  // added day) 1 August 18:29:59.999 UTC.
  make({
      "2024-07-31 00:10:00+14:00",    // 1: 30 July 10:10 UTC, before the day
      "2024-07-30 23:00:00-12:00",    // 2: 31 July 11:00 UTC; its date is the day before
      "2024-07-29 23:59:59-23:59",    // 3: 30 July 23:58:59 UTC; its date two days before
      "2024-08-02 17:00:00+23:59",    // 4: 1 August 17:01 UTC; its date the day after the end
      "2024-08-01 08:00:00-12:00",    // 5: 1 August 20:00 UTC, after the end
      "2024-07-31T12:00:00Z",         // 6: "T" and "Z", inside
      "2024-07-31T12:00:00",          // 7: no offset: not a stored time
      "",                             // 8: no time at all
      "9999-07-31 12:00:00+05:30",    // 9: far in the future
      "2024-07-31 12:00:00.5+05:30",  // 10: the local offset, inside
      "2024-07-27 23:59:59+05:30",    // 11: the local offset, days before
  });
  EXPECT_EQ(ids("2024-07-30T18:30:00.000Z", "2024-07-31T18:29:59.999Z"), (std::vector<int>{2, 3, 4, 6, 10}));
  // One bound at a time keeps its side of the window only.
  EXPECT_EQ(ids("2024-07-30T18:30:00.000Z", ""), (std::vector<int>{2, 3, 4, 5, 6, 9, 10}));
  EXPECT_EQ(ids("", "2024-07-31T18:29:59.999Z"), (std::vector<int>{1, 2, 3, 4, 6, 10, 11}));
}

ZONED_TEST_F(RecordsInvoiceWindow, BoundsInFarYearsStillCompareAsTimes) {
  make({"2024-07-31 12:00:00+05:30", "1999-01-01 00:00:00-04:00", "2200-01-01 00:00:00+00:00"});
  // Years a 64-bit count of nanoseconds cannot hold are held at its ends:
  // nothing is at or after the year 9999, everything is after the year 1.
  EXPECT_EQ(ids("9999-12-31T00:00:00Z", ""), std::vector<int>{});
  EXPECT_EQ(ids("", "0001-01-01T00:00:00Z"), std::vector<int>{});
  EXPECT_EQ(ids("0001-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ids("2100-01-01T00:00:00Z", ""), std::vector<int>{3});
  auto far = timetext::parse_rfc3339("9999-12-31T23:59:59.999999999+14:00");
  auto near = timetext::parse_rfc3339("2262-01-01T00:00:00Z");
  auto early = timetext::parse_rfc3339("0000-01-01T00:00:00-23:59");
  ASSERT_TRUE(far && near && early);
  EXPECT_GT(*far, *near);
  EXPECT_LT(*early, *timetext::parse_rfc3339("1700-01-01T00:00:00Z"));
}

// The report reads a range a page at a time: the pages, laid end to end, are
// exactly the whole list, and each answer carries the number of rows in the
// range, not in the table.
ZONED_TEST_F(RecordsInvoiceWindow, PagesOfARangeAreTheWholeListInOrder) {
  std::vector<std::string> created;
  for (int i = 0; i < 23; ++i)
    created.push_back(i % 4 == 0 ? "2024-08-05 09:00:00+05:30" : "2024-07-31 12:00:00+05:30");
  make(created);
  sql_rows(*t.db, "UPDATE invoices SET deleted_at = created_at WHERE id = 7");
  const std::string from = "2024-07-30T18:30:00.000Z", to = "2024-07-31T18:29:59.999Z";
  const std::vector<int> whole = ids(from, to);
  ASSERT_EQ(whole.size(), 16u);  // 23 rows, 6 on another day, one deleted

  for (std::uint64_t size : {1u, 5u, 16u, 1000u}) {
    SCOPED_TRACE(size);
    std::vector<int> laid;
    for (std::uint64_t offset = 0; offset <= whole.size(); offset += size) {
      auto r = m.ListInvoicesPage("all", from, to, Id{offset}, Id{size});
      ASSERT_TRUE(r.ok()) << r.message();
      auto page = nlohmann::json::parse(r.value().text);
      EXPECT_EQ(page["total"], 16);
      EXPECT_LE(page["rows"].size(), size);
      for (auto& i : page["rows"]) laid.push_back(i["ID"]);
    }
    EXPECT_EQ(laid, whole);
  }
  auto due = nlohmann::json::parse(m.ListInvoicesPage("true", from, to, Id{0}, Id{10}).value().text);
  EXPECT_EQ(due["total"], 0);
  EXPECT_EQ(due["rows"], nlohmann::json::array());

  for (std::uint64_t bad : {0u, 1001u}) {
    auto r = m.ListInvoicesPage("all", from, to, Id{0}, Id{bad});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("1 to 1000 rows"), std::string::npos) << r.message();
  }
}
