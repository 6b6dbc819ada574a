// The import CSV reader, the category and product imports, the bulk product
// update and the export writer, against a real database file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "csvio/csv_reader.h"
#include "csvio/csv_services.h"
#include "platform/scripted/scripted_dialogs.h"
#include "records/schema.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// ---- helpers -----------------------------------------------------------------------------

// Dialogs that record what they were asked and can fail, for the dialog
// options and the failure paths (the scripted dialogs record titles only).
class RecordingDialogs final : public Dialogs {
 public:
  // When set, both dialog calls record their options and then return an error carrying this text
  // instead of a path, so tests can switch it on midway to reach the dialog-failure branch.
  std::optional<std::string> failure;  // every dialog fails with this text
  // Returned as the chosen path while failure is unset; the export tests leave it empty to act as
  // a cancel, which they expect to resolve without writing a file or showing a box.
  std::string answer;                  // the path every dialog answers
  // Every open and save request is kept in call order, so a test can check the title, default file
  // name and filters after the call has returned.
  std::vector<OpenDialogOptions> opened;
  std::vector<SaveDialogOptions> saved;
  std::vector<ScriptedDialogs::Message> messages;

  // Records the options before looking at failure, so a failed dialog still leaves its request
  // visible to the test.
  Result<std::string> open_file(const OpenDialogOptions& o) override {
    opened.push_back(o);
    if (failure) return Status::Error(*failure);
    return answer;
  }
  Result<std::string> save_file(const SaveDialogOptions& o) override {
    saved.push_back(o);
    if (failure) return Status::Error(*failure);
    return answer;
  }
  // Messages are only recorded, never shown; the tests count them to tell a completed run from one
  // that ended quietly.
  void message(const std::string& title, const std::string& text) override { messages.push_back({title, text}); }
};

// Splits on LF only, so a CR before a line end stays at the end of its line, and a final LF adds
// no empty trailing line: "a\nb\n" gives {"a","b"}, while "a\n\nb" gives {"a","","b"}.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t nl = out.find('\n', start);
    if (nl == std::string::npos) nl = out.size();
    lines.push_back(out.substr(start, nl - start));
    // Steps past the LF; when nl was set to the size, start moves beyond the end and the loop
    // stops.
    start = nl + 1;
  }
  return lines;
}

// This is a whole-line match, so a diagnostic must equal a logged line exactly; the product tests
// search the whole output with find instead, because a creation notice runs on without a line
// break.
bool has_line(const std::string& out, const std::string& line) {
  for (auto& l : lines_of(out))
    if (l == line) return true;
  return false;
}

// Bundles a fresh test database, scripted dialogs and a log capture with a CsvServices wired to
// all three, so each test or case starts with empty tables and an empty dialog queue.
struct ImportEnv {
  TestDb t;
  ScriptedDialogs dialogs;
  LogLines log;
  // Initialised from t, dialogs and log, so it must stay declared after them, because members are
  // built in declaration order.
  CsvServices csv{t.db, dialogs, log.log()};

  // Writes the content to a file in the test database's folder and returns its path, ready to be
  // queued as a dialog answer.
  std::string file(const std::string& content, const std::string& name = "import.csv") {
    std::string path = t.dir.file(name);
    write_file(path, content);
    return path;
  }
  // Builds the statement by string concatenation, so names must not contain a single quote; a
  // deleted row gets a deleted_at stamp, and the live-only queries below skip it.
  void add_category(const std::string& name, bool deleted = false) {
    sql_rows(*t.db,
             "INSERT INTO categories (created_at, updated_at, deleted_at, name, description) VALUES "
             "('2024-01-01 10:00:00+05:30', '2024-01-01 10:00:00+05:30', " +
                 std::string(deleted ? "'2024-01-02 10:00:00+05:30'" : "NULL") + ", '" + name + "', 'd')");
  }
  // Products start with the description 'old' and a data document holding an empty item list,
  // which lets a test see whether an import or update replaced them.
  void add_product(const std::string& name, int category_id, bool deleted = false) {
    sql_rows(*t.db,
             "INSERT INTO products (created_at, updated_at, deleted_at, name, description, category_id, data) "
             "VALUES ('2024-01-01 10:00:00+05:30', '2024-01-01 10:00:00+05:30', " +
                 std::string(deleted ? "'2024-01-02 10:00:00+05:30'" : "NULL") + ", '" + name + "', 'old', " +
                 std::to_string(category_id) + ", '{\"items\":[]}')");
  }
  // Runs the category import of `content`; answers what it logged on
  // standard output.
  std::string import_categories(const std::string& content) {
    // Queues the file's path as the next open-dialog answer for the import to take; with an empty
    // queue the dialog answers as a cancel.
    dialogs.push_answers({file(content)});
    csv.ImportCategoryCSV();
    // The return value is the standard output captured by the log, where the import writes its
    // diagnostics.
    return log.take_out();
  }
  // Works like import_categories, but hands back the rows the import returned and, when out is
  // given, what it logged.
  Rows import_products(const std::string& content, std::string* out = nullptr) {
    dialogs.push_answers({file(content)});
    Rows rows = csv.ImportProductCSV();
    std::string logged = log.take_out();
    if (out) *out = logged;
    return rows;
  }
  // Selects only live categories, in insertion order, with data as text, so a stored NULL reads
  // back as <NULL> in the expectations.
  Rows categories() {
    return sql_rows(*t.db, "SELECT name, description, data FROM categories WHERE deleted_at IS NULL ORDER BY id");
  }
};

// A database on the same file whose statements are logged, for checking
// which statements an import ran.
std::shared_ptr<db::Database> logged_db(const TestDb& t, const logging::Log& log) {
  // Opens a second connection to the same file with statement logging sent to the given log, so
  // the statements a CsvServices runs through it show up in the captured output next to its own
  // messages.
  db::Database::Options o;
  o.log_statements = true;
  o.log = log;
  auto r = db::Database::open(t.db->path(), o);
  EXPECT_TRUE(r.ok()) << r.message();
  return r.value();
}

// Lists the eleven columns of the product template in their fixed order; the rows ImportProductCSV
// returns follow this order whatever order the file uses.
const std::string kProductHeader = "Name,Description,Category,IsVeg,HSN,CGST,SGST,ServiceCharge,Size,Price,Discount\n";

}  // namespace

// ---- the reader --------------------------------------------------------------------------

TEST(CsvReader, ReadsByTheImportRules) {
  // Each case lists the records read before any error as well as the exact error text, so a
  // partial read is checked together with the failure.
  struct Case {
    const char* what;
    std::string input;
    Rows records;       // read before the error (or all of them)
    std::string error;  // "" when the whole input reads
  };
  const Case cases[] = {
      {"plain LF lines", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, ""},
      {"CRLF lines, last without a line end", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, ""},
      {"empty lines are skipped, blank ones are not", "a\n\n\r\n \n", {{"a"}, {" "}}, ""},
      {"leading and trailing spaces are data", " a , b \n", {{" a ", " b "}}, ""},
      {"trailing comma makes an empty last field", "a,\n", {{"a", ""}}, ""},
      {"quoted comma, doubled quote, line break",
       "\"x,y\",\"say \"\"hi\"\"\",\"l1\nl2\"\n",
       {{"x,y", "say \"hi\"", "l1\nl2"}},
       ""},
      {"CRLF inside quotes reads as LF", "\"l1\r\nl2\"\r\n", {{"l1\nl2"}}, ""},
      {"lone CR inside a field is data", "a\rb,c\n", {{"a\rb", "c"}}, ""},
      {"CR at the very end is a line end", "a,b\r", {{"a", "b"}}, ""},
      {"byte-order mark stays in the first field", "\xEF\xBB\xBFname,x\n", {{"\xEF\xBB\xBFname", "x"}}, ""},
      {"empty quoted field", "\"\",b\n", {{"", "b"}}, ""},
      {"bare quote in an unquoted field",
       "a,b\nx,y\"z\n",
       {{"a", "b"}},
       "parse error on line 2, column 4: bare \" in non-quoted field"},
      {"space before a quote makes it bare",
       "a, \"b\"\n",
       {},
       "parse error on line 1, column 4: bare \" in non-quoted field"},
      {"text after a closing quote",
       "a,b\n\"x\"y,z\n",
       {{"a", "b"}},
       "parse error on line 2, column 3: extraneous or missing \" in quoted field"},
      {"quote never closed",
       "a\n\"open\nmore\n",
       {{"a"}},
       "record on line 2; parse error on line 3, column 5: extraneous or missing \" in quoted field"},
      {"one field too many",
       "a,b\n1,2\n1,2,3\n4,5\n",
       {{"a", "b"}, {"1", "2"}},
       "record on line 3: wrong number of fields"},
      {"one field too few", "a,b\n1\n", {{"a", "b"}}, "record on line 2: wrong number of fields"},
      {"field count counts physical lines of quoted fields",
       "a,b\n\"1\n2\",3\n4\n",
       {{"a", "b"}, {"1\n2", "3"}},
       "record on line 4: wrong number of fields"},
  };
  // Each case gets a fresh Reader over its whole input and reads it to the end or to the first
  // error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    csv::Reader r(c.input);
    Rows got;
    std::vector<std::string> f;
    std::string error;
    // f is reused between calls, so each record is copied into got as soon as it is read.
    for (;;) {
      auto o = r.next(f);
      if (o == csv::Reader::Outcome::End) break;
      // On Error the message is taken and reading stops, so records after the failing one are
      // never read.
      if (o == csv::Reader::Outcome::Error) {
        error = r.error();
        break;
      }
      got.push_back(f);
    }
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(error, c.error);
  }
}

// trim_space strips leading and trailing whitespace, including the multi-byte Unicode spaces and
// the CR/LF used here, but treats the byte-order mark as text: it survives, and so does the space
// after it; header_key both trims and lower-cases.
TEST(CsvReader, TrimsUnicodeSpaceButNotTheByteOrderMark) {
  EXPECT_EQ(csvtext::trim_space(" \t\xC2\xA0"
                                "Chai\xE3\x80\x80\r\n"),
            "Chai");
  EXPECT_EQ(csvtext::trim_space("\xEF\xBB\xBF name"), "\xEF\xBB\xBF name");
  EXPECT_EQ(csvtext::header_key("  ServiceCHARGE "), "servicecharge");
  // A string of spaces only trims to the empty string.
  EXPECT_EQ(csvtext::trim_space("   "), "");
}

// ---- category import ---------------------------------------------------------------------

TEST(CsvCategoryImport, FilesAndOutcomes) {
  // Rows in stored_before go in with data NULL, which is why a kept pre-existing row reads back as
  // <NULL> while imported rows read {}.
  struct Case {
    const char* what;
    std::vector<std::string> stored_before;  // live categories
    std::string file;
    Rows stored_after;  // name, description, data of live categories
    std::string line;   // a diagnostic line expected on stdout
    bool completed;     // "Import Completed" shown
  };
  // The success line is logged whenever an import finishes without error, even when every row was
  // already stored or the file held only a header.
  const std::string ok = "CSV file successfully processed and data inserted.";
  // The error cases show that the whole file is checked before anything is written: a bad fourth
  // line leaves the good lines before it unstored as well.
  const Case cases[] = {
      {"capitalised header with spaces",
       {},
       " NAME ,Description\nTea,Hot drinks\n",
       {{"Tea", "Hot drinks", "{}"}},
       ok,
       true},
      {"columns in another order, others ignored",
       {},
       "Extra,description,name\nx,Cold,Juice\n",
       {{"Juice", "Cold", "{}"}},
       ok,
       true},
      {"last matching header counts", {}, "name,Description,NAME\nfirst,d,second\n", {{"second", "d", "{}"}}, ok, true},
      {"missing description column",
       {},
       "Name,Details\nTea,Hot\n",
       {},
       "required columns 'Name' and 'Description' not found",
       false},
      // Read as the import screen reads it: "CSV UTF-8" of a spreadsheet.
      {"byte-order mark is not part of the first header",
       {},
       "\xEF\xBB\xBFName,Description\nTea,Hot\n",
       {{"Tea", "Hot", "{}"}},
       ok,
       true},
      {"third data line has a field too many",
       {},
       "Name,Description\nA,a\nB,b\nC,c,extra\nD,d\n",
       {},
       "Error reading CSV: line 4: 3 fields, the header has 2",
       false},
      {"bare quote",
       {},
       "Name,Description\nA,a\nB,5\" pizza\n",
       {},
       "Error reading CSV: line 3, column 4: a double quote inside a field that does not start with one",
       false},
      {"empty file", {}, "", {}, "error reading CSV headers: no header line (the file is empty)", false},
      {"header only: nothing new is still completed", {}, "Name,Description\n", {}, ok, true},
      {"quoted values, CRLF, empty lines",
       {},
       "Name,Description\r\n\r\n\"Tea, masala\",\"two\r\nlines\"\r\n",
       {{"Tea, masala", "two\nlines", "{}"}},
       ok,
       true},
      // Names compare as the category editor compares them: trimmed and
      // without case, so a stored name is never stored again.
      {"stored trimmed, compared trimmed and without case",
       {"Tea"},
       "Name,Description\n  Tea  , spiced \nTea,dup\nTEA,caps\n\xC2\xA0"
       "Chai\xC2\xA0, x \n",
       {{"Tea", "d", "<NULL>"}, {"Chai", "x", "{}"}},
       ok,
       true},
      // The record services refuse what these would store; the import tells
      // it as it tells a line it cannot read, and stores nothing.
      {"a name twice in the file is refused",
       {},
       "Name,Description\nCoffee,x\nTea,t\ncoffee ,y\n",
       {},
       "Error reading CSV: line 4: category 'coffee' is already on line 2",
       false},
      {"a blank name is refused",
       {},
       "Name,Description\nTea,t\n  ,nameless\n",
       {},
       "Error reading CSV: line 3: the name is empty",
       false},
      {"rows of commas only are blank lines", {}, "Name,Description\nTea,t\n,,,\n,\n", {{"Tea", "t", "{}"}}, ok, true},
  };
  // Each case builds its own ImportEnv, so rows stored by one case cannot affect another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportEnv env;
    // Seeds with data explicitly NULL, so a seeded row can be told apart from an imported one by
    // its data column.
    for (auto& name : c.stored_before)
      sql_rows(*env.t.db, "INSERT INTO categories (name, description, data) VALUES ('" + name + "', 'd', NULL)");
    std::string out = env.import_categories(c.file);
    EXPECT_EQ(env.categories(), c.stored_after);
    // has_line needs an exact match, so the diagnostic must be logged on a line of its own.
    EXPECT_TRUE(has_line(out, c.line)) << out;
    auto messages = env.dialogs.messages();
    // A completed import shows exactly one box and a failed one shows none, so the box alone tells
    // the user whether the rows went in.
    if (c.completed) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].title, "Import Completed");
      EXPECT_EQ(messages[0].text, "CSV file import completed successfully.");
    } else {
      EXPECT_TRUE(messages.empty());
    }
    // Every run asks for a file exactly once, whatever the outcome.
    EXPECT_EQ(env.dialogs.dialog_titles(), std::vector<std::string>{"Select a CSV File"});
  }
}

// Name checks look only at live rows, so a deleted Tea does not stop a new live Tea from being
// inserted.
TEST(CsvCategoryImport, DeletedCategoryDoesNotBlockItsName) {
  ImportEnv env;
  env.add_category("Tea", /*deleted=*/true);
  env.import_categories("Name,Description\nTea,again\n");
  EXPECT_EQ(sql_rows(*env.t.db, "SELECT name FROM categories WHERE deleted_at IS NULL"), (Rows{{"Tea"}}));
}

// The second run finds both names stored and inserts nothing, yet it still reports completion, so
// a box appears both times.
TEST(CsvCategoryImport, ImportingTwiceStoresOnceAndCompletesTwice) {
  ImportEnv env;
  const std::string file = "Name,Description\nTea,Hot\nJuice,Cold\n";
  env.import_categories(file);
  env.import_categories(file);
  EXPECT_EQ(env.categories(), (Rows{{"Tea", "Hot", "{}"}, {"Juice", "Cold", "{}"}}));
  auto messages = env.dialogs.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].title, "Import Completed");
}

// Runs the import through logged_db so that its statements are logged, then reduces them to a
// BEGIN/INSERT/COMMIT trace: 250 rows become batches of 100, 100 and 50 inside one transaction.
TEST(CsvCategoryImport, ManyCategoriesGoInBatchesOfAHundredInOneTransaction) {
  ImportEnv env;
  // A separate ScriptedDialogs serves the logged services; env.dialogs is not used by this import.
  ScriptedDialogs dialogs;
  CsvServices logged(logged_db(env.t, env.log.log()), dialogs, env.log.log());
  std::string content = "Name,Description\n";
  for (int i = 1; i <= 250; ++i) content += "Category " + std::to_string(i) + ",d" + std::to_string(i) + "\n";
  dialogs.push_answers({env.file(content)});
  logged.ImportCategoryCSV();
  std::string out = env.log.take_out();

  // The write statements, in order, with their row counts.
  std::vector<std::string> writes;
  for (auto& l : lines_of(out)) {
    // Each batch INSERT line carries a [rows:N] tag; the substring from it to the closing bracket
    // keeps only the count, for example "INSERT [rows:100]".
    if (l.find("INSERT INTO `categories`") != std::string::npos) {
      auto rows_at = l.find("[rows:");
      writes.push_back("INSERT " + l.substr(rows_at, l.find(']', rows_at) - rows_at + 1));
    } else if (l.find("] BEGIN IMMEDIATE") != std::string::npos) {
      writes.push_back("BEGIN");
    } else if (l.find("] COMMIT") != std::string::npos) {
      writes.push_back("COMMIT");
    }
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"BEGIN", "INSERT [rows:100]", "INSERT [rows:100]", "INSERT [rows:50]",
                                              "COMMIT"}));
  // min and max compare as text: "Category 1" sorts before "Category 10", and "d99" is the largest
  // description because '9' beats '2' in "d250".
  EXPECT_EQ(sql_rows(*env.t.db, "SELECT count(*), min(name), max(description) FROM categories"),
            (Rows{{"250", "Category 1", "d99"}}));
  EXPECT_TRUE(has_line(out, "CSV file successfully processed and data inserted."));
}

// A trigger aborts the insert of Category 150, which falls in the second batch of 100; a count of
// zero shows that the first batch was undone too, because all batches share one transaction.
TEST(CsvCategoryImport, FailedBatchInsertsNothingAndShowsNoBox) {
  ImportEnv env;
  // The 150th name is refused by the database: the first batch of 100 must
  // be undone with it.
  sql_rows(*env.t.db,
           "CREATE TRIGGER refuse BEFORE INSERT ON categories WHEN NEW.name = 'Category 150' "
           "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
  std::string content = "Name,Description\n";
  for (int i = 1; i <= 180; ++i) content += "Category " + std::to_string(i) + ",d\n";
  std::string out = env.import_categories(content);
  EXPECT_EQ(sql_rows(*env.t.db, "SELECT count(*) FROM categories"), (Rows{{"0"}}));
  EXPECT_TRUE(has_line(out, "Error inserting data: refused by trigger")) << out;
  EXPECT_TRUE(env.dialogs.messages().empty());
}

// Each block below stops an import before any data is read; each block logs one line and shows no
// box.
TEST(CsvCategoryImport, DialogAndFileProblemsEndQuietly) {
  {
    ImportEnv env;  // cancelled: an empty queue answers "cancelled"
    env.csv.ImportCategoryCSV();
    EXPECT_EQ(env.log.take_out(), "No file selected\n");
    EXPECT_TRUE(env.dialogs.messages().empty());
  }
  {
    // RecordingDialogs replaces ScriptedDialogs here, so the failure text can be injected and the
    // open-dialog options checked.
    TestDb t;
    RecordingDialogs d;
    d.failure = "no display";
    LogLines log;
    CsvServices csv(t.db, d, log.log());
    csv.ImportCategoryCSV();
    // The dialog's error text is passed through unchanged after a fixed prefix.
    EXPECT_EQ(log.take_out(), "Error showing open file dialog: no display\n");
    ASSERT_EQ(d.opened.size(), 1u);
    EXPECT_EQ(d.opened[0].title, "Select a CSV File");
    ASSERT_EQ(d.opened[0].filters.size(), 1u);
    EXPECT_EQ(d.opened[0].filters[0].display_name, "CSV Files");
    EXPECT_EQ(d.opened[0].filters[0].pattern, "*.csv");
  }
  {
    ImportEnv env;
    // This path names a file that was never written, so the open fails and the platform's
    // no-such-file text follows the path.
    std::string missing = env.t.dir.file("gone.csv");
    env.dialogs.push_answers({missing});
    env.csv.ImportCategoryCSV();
    EXPECT_EQ(env.log.take_out(), "Error opening file: open " + missing + ": " + no_such_file_text() + "\n");
  }
  {
    ImportEnv env;  // a folder opens but cannot be read
    // The test folder itself is given as the file to import.
    env.dialogs.push_answers({env.t.dir.path()});
    env.csv.ImportCategoryCSV();
#ifdef _WIN32
    // Windows refuses to open a folder as a file at all.
    EXPECT_EQ(env.log.take_out().rfind("Error opening file: open " + env.t.dir.path() + ": ", 0), 0u);
#else
    // On POSIX the folder opens, and only reading the header fails, so the error comes from the
    // header stage rather than the open stage.
    EXPECT_EQ(env.log.take_out(), "error reading CSV headers: read " + env.t.dir.path() + ": Is a directory\n");
#endif
  }
  {
    ImportEnv env;  // not a menu: refused before it fills the memory
    std::string huge = env.file("Name,Description\n", "huge.csv");
    // Grows the file to 64 MiB plus one byte: 64 << 20 is 67108864, so the size is 67108865, one
    // byte over the limit the message names, with the header text still at the front.
    std::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
    env.dialogs.push_answers({huge});
    env.csv.ImportCategoryCSV();
    // The file is refused by its size before any line is parsed, so the error is reported at the
    // header stage.
    EXPECT_EQ(env.log.take_out(), "error reading CSV headers: read " + huge + ": the file is larger than 64 MiB\n");
    EXPECT_TRUE(env.dialogs.messages().empty());
  }
}

// ---- product import ----------------------------------------------------------------------

TEST(CsvProductImport, TemplateFileInsertsEachProductOnceAndReturnsEveryLine) {
  // Five lines describe two products: each product is inserted once, but all five lines come back,
  // with the category name replaced by the category's ID as text.
  ImportEnv env;
  env.add_category("Snacks");
  env.add_category("Beverages");
  std::string out;
  Rows rows = env.import_products(kProductHeader +
                                      "Lemonade,Lemonade,Beverages,yes,0,2.5,2.5,0,Small,150,0\n"
                                      "Lemonade,Lemonade,Beverages,yes,0,2.5,2.5,0,Medium,200,0\n"
                                      "Lemonade,Lemonade,Beverages,yes,0,2.5,2.5,0,Large,250,0\n"
                                      "Lemonade,Lemonade,Beverages,yes,0,2.5,2.5,0,X-Large,280,0\n"
                                      "Soda,Soda,Beverages,yes,0,2.5,2.5,0,Small,144,0\n",
                                  &out);
  ASSERT_EQ(rows.size(), 5u);
  // Beverages comes back as "2", the ID of the second category added here; the other columns are
  // returned as they were read.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Lemonade", "Lemonade", "2", "yes", "0", "2.5", "2.5", "0", "Small",
                                               "150", "0"}));
  EXPECT_EQ(rows[3][8], "X-Large");
  EXPECT_EQ(rows[4],
            (std::vector<std::string>{"Soda", "Soda", "2", "yes", "0", "2.5", "2.5", "0", "Small", "144", "0"}));
  // Each product is stored once, with data {} rather than the item list the helper writes.
  EXPECT_EQ(sql_rows(*env.t.db, "SELECT name, description, category_id, data FROM products ORDER BY id"),
            (Rows{{"Lemonade", "Lemonade", "2", "{}"}, {"Soda", "Soda", "2", "{}"}}));
  // No line break after a creation notice.
  EXPECT_NE(out.find("New Product Created : LemonadeNew Product Created : Soda"), std::string::npos) << out;
  // The product import asks for a file once and shows no box, even on success.
  EXPECT_EQ(env.dialogs.dialog_titles(), std::vector<std::string>{"Select a CSV File"});
  EXPECT_TRUE(env.dialogs.messages().empty());
}

TEST(CsvProductImport, LinesAndOutcomes) {
  // The two Chips lines show that both rows of a product come back with the ID taken from its
  // first line, where ' Snacks' is trimmed and resolves to 4; Drinks matches no category, so Tea
  // is neither stored nor returned.
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> stored_products_before;
    Rows returned;            // name, category ID and size of each returned row
    Rows products_after;      // name, description of every live product
    std::string out;          // expected somewhere in stdout
    // Left empty, it means no absence check is made.
    std::string absent = "";  // must not be in stdout
  };
  // Categories in every case: 1 Beverages (deleted), 2 Beverages, 3 Beverages, 4 Snacks.
  const Case cases[] = {
      // A category is found by its name trimmed; a product's category is the
      // one its first line names.
      {"unknown category is told and its product left out",
       kProductHeader + "Tea,t,Drinks,yes,0,0,0,0,Cup,10,0\nSoda,s,Beverages,yes,0,0,0,0,Small,20,0\n"
                        "Chips,c, Snacks,no,0,0,0,0,Bag,30,0\nChips,c,snacks,no,0,0,0,0,Bag,30,0\n",
       {},
       {{"Soda", "2", "Small"}, {"Chips", "4", "Bag"}, {"Chips", "4", "Bag"}},
       {{"Soda", "s"}, {"Chips", "c"}},
       "Error reading CSV: line 2: category 'Drinks' does not exist",
       "New Product Created : Tea"},
      // The record services refuse such a product; the import tells it and
      // stores the others.
      {"negative price is told and its product left out",
       kProductHeader + "Soda,s,Beverages,yes,0,0,0,0,Small,-20,0\nTea,t,Beverages,yes,0,0,0,0,Cup,10,0\n",
       {},
       {{"Tea", "2", "Cup"}},
       {{"Tea", "t"}},
       "Error reading CSV: line 2: price '-20' is negative\n",
       "New Product Created : Soda"},
      {"a problem on one option line leaves the whole product out",
       kProductHeader + "Soda,s,Beverages,yes,0,0,0,0,Small,20,0\nSoda,s,Beverages,yes,0,0,0,0,Large,abc,0\n",
       {},
       {},
       {},
       "Error reading CSV: line 3: price 'abc' is not a number\n",
       "New Product Created"},
      {"columns in any order and case, rows in the fixed order",
       "discount, PRICE ,Size,servicecharge,SGST,cgst,Hsn,isVEG,category,DESCRIPTION,name\n"
       "1,99,Half,5,9,9,2202,Yes,Snacks,Crunchy,Chips\n",
       {},
       {{"Chips", "4", "Half"}},
       {{"Chips", "Crunchy"}},
       "New Product Created : Chips"},
      {"a missing column",
       "Name,Description,Category,IsVeg,HSN,CGST,SGST,Size,Price,Discount\nA,a,Snacks,y,0,0,0,S,1,0\n",
       {},
       {},
       {},
       "Required columns not found"},
      {"byte-order mark is not part of the first header",
       "\xEF\xBB\xBF" + kProductHeader + "Soda,s,Beverages,yes,0,0,0,0,Small,20,0\n",
       {},
       {{"Soda", "2", "Small"}},
       {{"Soda", "s"}},
       "New Product Created : Soda"},
      {"existing product is not inserted again but its lines come back",
       kProductHeader + "Soda,new text,Beverages,yes,0,0,0,0,Small,20,0\n",
       {"Soda"},
       {{"Soda", "2", "Small"}},
       {{"Soda", "old"}},
       "",
       "New Product Created"},
      // Stored trimmed, as the product editor stores names; handed back as read.
      {"name with spaces is inserted trimmed, once",
       kProductHeader + " Soda ,s,Beverages,yes,0,0,0,0,Small,20,0\n Soda ,s,Beverages,yes,0,0,0,0,Large,30,0\n",
       {},
       {{" Soda ", "2", "Small"}, {" Soda ", "2", "Large"}},
       {{"Soda", "s"}},
       "New Product Created : Soda"},
      {"spaced name of a stored product is not inserted",
       kProductHeader + "Soda  ,s,Beverages,yes,0,0,0,0,Small,20,0\n",
       {"Soda"},
       {{"Soda  ", "2", "Small"}},
       {{"Soda", "old"}},
       "",
       "New Product Created"},
      {"bad line: earlier products stay, nothing is returned",
       kProductHeader + "Soda,s,Beverages,yes,0,0,0,0,Small,20,0\nTea,t,Beverages,yes,0,0,0,0,Cup,\"10\n",
       {},
       {},
       {{"Soda", "s"}},
       "Error reading CSV: line 3, column 36: a quoted field is not closed properly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportEnv env;
    // Seeded in this order so that the IDs are fixed: 1 is a deleted Beverages, 2 and 3 are live
    // Beverages, 4 is Snacks; the first live match, 2, is the one the imports resolve to.
    env.add_category("Beverages", /*deleted=*/true);
    env.add_category("Beverages");
    env.add_category("Beverages");
    env.add_category("Snacks");
    // Pre-stored products point at category 2 and carry the description 'old'.
    for (auto& p : c.stored_products_before) env.add_product(p, 2);
    std::string out;
    Rows rows = env.import_products(c.file, &out);
    Rows brief;
    // Every returned row must have all eleven columns before it is reduced to name, category ID
    // and size.
    for (auto& r : rows) {
      ASSERT_EQ(r.size(), 11u);
      brief.push_back({r[0], r[2], r[8]});
    }
    EXPECT_EQ(brief, c.returned);
    EXPECT_EQ(sql_rows(*env.t.db, "SELECT name, description FROM products WHERE deleted_at IS NULL ORDER BY id"),
              c.products_after);
    // The expected text may appear anywhere in the output; an empty out always matches, which
    // suits the cases that only check what is absent.
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    if (!c.absent.empty()) {
      EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    }
  }
}

// With no answer queued, the dialog reports a cancel; the product import logs it and returns no
// rows.
TEST(CsvProductImport, CancelledDialogReturnsNothing) {
  ImportEnv env;
  Rows rows = env.csv.ImportProductCSV();
  EXPECT_EQ(env.log.take_out(), "No file selected\n");
  EXPECT_TRUE(rows.empty());
}

// Lookups are exact: the deleted Tea and the lower-case tea are passed over, and the first live
// exact match, ID 3, is chosen over ID 4; a trailing space finds nothing, which is an ok result
// with no value rather than an error.
TEST(CsvLookups, FirstLiveRecordWithExactlyThatName) {
  ImportEnv env;
  env.add_category("Tea", /*deleted=*/true);
  env.add_category("tea");
  env.add_category("Tea");
  env.add_category("Tea");
  env.add_product("Soda", 3);
  auto id = env.csv.GetCategoryIDByName("Tea");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id.value(), std::optional<std::uint64_t>(3));
  auto none = env.csv.GetCategoryIDByName("Tea ");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
  auto product = env.csv.GetProductIDByName("Soda");
  ASSERT_TRUE(product.ok());
  EXPECT_EQ(product.value(), std::optional<std::uint64_t>(1));
}

// ---- bulk product update -----------------------------------------------------------------

TEST(CsvBulkUpdate, UnknownNameIsSkippedOthersCommitInOneTransaction) {
  // Ghost has no stored product, so its update is skipped with a lookup message naming ID 0, while
  // Soda and Tea are both updated inside a single BEGIN and COMMIT.
  ImportEnv env;
  env.add_product("Soda", 1);
  env.add_product("Tea", 1);
  ScriptedDialogs dialogs;
  CsvServices logged(logged_db(env.t, env.log.log()), dialogs, env.log.log());
  std::vector<ProductUpdate> updates(3);
  updates[0].Name = "Ghost";
  updates[0].Data.text = "{}";
  updates[1].Name = "Soda";
  updates[1].Description = "Fizzy";
  // No category 7 exists; the update stores the number as given.
  updates[1].CategoryID = 7;
  updates[1].Data.text = "{\"type\":\"veg\",\"items\":[{\"title\":\"Small\",\"price\":144}]}";
  updates[2].Name = "Tea";
  updates[2].Description = "Hot";
  updates[2].Data.text = "null";  // no document
  logged.UpdateMultipleProducts(updates);
  std::string out = env.log.take_out();

  EXPECT_TRUE(has_line(out, "Error finding product with ID 0: record not found")) << out;
  // created_at is kept while updated_at changes, so the last column reads 1 for both rows; Tea's
  // CategoryID was never set and reads back 0, and its "null" document is stored as SQL NULL.
  auto rows = sql_rows(*env.t.db,
                       "SELECT name, description, category_id, data, created_at, updated_at != created_at "
                       "FROM products ORDER BY id");
  EXPECT_EQ(rows, (Rows{{"Soda", "Fizzy", "7", "{\"type\":\"veg\",\"items\":[{\"title\":\"Small\",\"price\":144}]}",
                         "2024-01-01 10:00:00+05:30", "1"},
                        {"Tea", "Hot", "0", "<NULL>", "2024-01-01 10:00:00+05:30", "1"}}));
  // Both updates between one BEGIN and its COMMIT.
  std::vector<std::string> writes;
  for (auto& l : lines_of(out)) {
    if (l.find("] BEGIN IMMEDIATE") != std::string::npos) writes.push_back("BEGIN");
    else if (l.find("] COMMIT") != std::string::npos) writes.push_back("COMMIT");
    else if (l.find("UPDATE `products`") != std::string::npos) writes.push_back("UPDATE");
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"BEGIN", "UPDATE", "UPDATE", "COMMIT"}));
  // One completion box is shown even though one name was skipped.
  auto messages = dialogs.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Import Completed");
  EXPECT_EQ(messages[0].text, "CSV file import completed successfully.");
}

// A trigger refuses Soda's update, which is logged with Soda's ID 1, while Tea's update still
// commits; the deleted Soda, ID 3, is not chosen by the name lookup and keeps 'old'.
TEST(CsvBulkUpdate, FailedUpdateIsReportedAndTheRestIsCommitted) {
  ImportEnv env;
  env.add_product("Soda", 1);
  env.add_product("Tea", 1);
  env.add_product("Soda", 1, /*deleted=*/true);  // id 3, invisible
  sql_rows(*env.t.db,
           "CREATE TRIGGER refuse BEFORE UPDATE ON products WHEN NEW.description = 'bad' "
           "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
  std::vector<ProductUpdate> updates(2);
  updates[0].Name = "Soda";
  updates[0].Description = "bad";
  updates[0].Data.text = "{}";
  updates[1].Name = "Tea";
  updates[1].Description = "fine";
  updates[1].Data.text = "{}";
  env.csv.UpdateMultipleProducts(updates);
  std::string out = env.log.take_out();
  EXPECT_TRUE(has_line(out, "Error updating product with ID 1: refused by trigger")) << out;
  EXPECT_EQ(sql_rows(*env.t.db, "SELECT description FROM products ORDER BY id"), (Rows{{"old"}, {"fine"}, {"old"}}));
  // The box is still shown when one of the updates failed.
  ASSERT_EQ(env.dialogs.messages().size(), 1u);
}

// Dropping the products table makes the ID lookup itself fail; that error ends the run, and no box
// is shown.
TEST(CsvBulkUpdate, LookupFailureRollsBackWithoutABox) {
  ImportEnv env;
  sql_rows(*env.t.db, "DROP TABLE products");
  std::vector<ProductUpdate> updates(1);
  updates[0].Name = "Soda";
  env.csv.UpdateMultipleProducts(updates);
  std::string out = env.log.take_out();
  EXPECT_TRUE(has_line(out, "Unable to get ID. no such table: products")) << out;
  EXPECT_TRUE(env.dialogs.messages().empty());
}

// ---- export ------------------------------------------------------------------------------

TEST(CsvExport, WritesCellsAsGivenWithLineFeeds) {
  TestDb t;
  RecordingDialogs d;
  d.answer = t.dir.file("category.csv");
  // The file is pre-filled with longer text, so the check below proves it was replaced rather than
  // written over with old bytes left at the end.
  write_file(d.answer, "old content that is longer than the new one ........................................");
  CsvServices csv(t.db, d);
  ::umask(022);
  // Cells are written as given: the description already carries its own quotes and is not quoted
  // again, and each line ends in LF.
  Status s = csv.ExportCSVFile({"Name", "Description"}, {{"Beverages", "\"Drinks such as tea, coffee, and juice.\""}},
                               "category.csv");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(read_file(d.answer), "Name,Description\nBeverages,\"Drinks such as tea, coffee, and juice.\"\n");
  ASSERT_EQ(d.saved.size(), 1u);
  EXPECT_EQ(d.saved[0].title, "Save CSV Template");
  EXPECT_EQ(d.saved[0].default_filename, "category.csv");
  ASSERT_EQ(d.saved[0].filters.size(), 1u);
  EXPECT_EQ(d.saved[0].filters[0].display_name, "CSV Files (*.csv)");
  EXPECT_EQ(d.saved[0].filters[0].pattern, "*.csv");
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].title, "Success");
  EXPECT_EQ(d.messages[0].text, "CSV file has been successfully saved.");

  // A new file gets mode 0644 (where files have modes).
  d.answer = t.dir.file("report.csv");
  // With umask 022 set above, a newly created file should end up with mode 0644.
  ASSERT_TRUE(csv.ExportCSVFile({"a"}, {{"1"}, {"x,y\"z"}}, "report.csv").ok());
  // "x,y\"z" is written raw, with its comma and quote unescaped, so the writer adds no quoting of
  // its own.
  EXPECT_EQ(read_file(d.answer), "a\n1\nx,y\"z\n");
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(d.answer.c_str(), &st), 0);
  // Only the permission bits are compared; 07777 masks off the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
#endif
}

TEST(CsvExport, CancelWritesNothingAndFailuresReachThePage) {
  TestDb t;
  RecordingDialogs d;
  CsvServices csv(t.db, d);
  // Cancelled: resolves, no file, no box.
  EXPECT_TRUE(csv.ExportCSVFile({"Name"}, {{"x"}}, "category.csv").ok());
  // A cancel returns ok and shows no box.
  EXPECT_TRUE(d.messages.empty());

  // A path inside a folder that does not exist makes the open fail; the error reaches the caller
  // as a Status, and no box appears.
  d.answer = t.dir.file("missing-dir/out.csv");
  Status s = csv.ExportCSVFile({"Name"}, {{"x"}}, "out.csv");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "open " + d.answer + ": " + no_such_folder_text());
  EXPECT_TRUE(d.messages.empty());

  // With the dialog failing, its text becomes the Status message unchanged.
  d.failure = "dialog broke";
  s = csv.ExportCSVFile({"Name"}, {{"x"}}, "out.csv");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "dialog broke");
}

// Begin, Append and End work as a sequence: rows go to a file named after the chosen path plus
// .part, and they replace the chosen file only when End is told to keep them.
TEST(CsvExport, InPartsReplacesThePickedFileOnlyWhenKept) {
  TestDb t;
  RecordingDialogs d;
  CsvServices csv(t.db, d);
  // Cancelled: no export is opened, nothing is written.
  auto cancelled = csv.ExportCSVBegin({"a"}, "report.csv");
  ASSERT_TRUE(cancelled.ok());
  // A cancel is reported as ok with ID 0, so the caller can tell it apart from a real export,
  // whose ID is above zero.
  EXPECT_EQ(cancelled.value(), 0);

  // Kept: the rows of every part, after the header, replace what was there.
  d.answer = t.dir.file("report.csv");
  write_file(d.answer, "an older report\n");
  ::umask(022);
  auto id = csv.ExportCSVBegin({"Invoice ID", "Items"}, "report.csv");
  ASSERT_TRUE(id.ok()) << id.message();
  ASSERT_GT(id.value(), 0);
  // The returned number is wrapped into an Id for the Append and End calls that follow.
  const Id open{static_cast<std::uint64_t>(id.value())};
  ASSERT_TRUE(csv.ExportCSVAppend(open, {{"1", "Tea (2)"}, {"2", "\"Dosa, plain (1)\""}}).ok());
  // The chosen file keeps its old contents until End is called.
  EXPECT_EQ(read_file(d.answer), "an older report\n");  // untouched until the end
  // An empty part is accepted and adds nothing to the output.
  ASSERT_TRUE(csv.ExportCSVAppend(open, {}).ok());
  ASSERT_TRUE(csv.ExportCSVAppend(open, {{"3", "Lassi (1)"}}).ok());
  ASSERT_TRUE(csv.ExportCSVEnd(open, true).ok());
  EXPECT_EQ(read_file(d.answer), "Invoice ID,Items\n1,Tea (2)\n2,\"Dosa, plain (1)\"\n3,Lassi (1)\n");
  // After End no .part file is left beside the report.
  EXPECT_FALSE(std::filesystem::exists(d.answer + ".part"));
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].text, "CSV file has been successfully saved.");
  EXPECT_EQ(d.saved.back().default_filename, "report.csv");
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(d.answer.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
#endif
  // An ended export is gone.
  EXPECT_FALSE(csv.ExportCSVAppend(open, {{"4", "x"}}).ok());
  // A second End on the same ID fails with a message naming it, because ending an export removes
  // it.
  EXPECT_EQ(csv.ExportCSVEnd(open, true).message(), "no export " + std::to_string(open.value) + " is open");

  // Given up (the page could not read the rest): the earlier file stays as it
  // was, nothing half-written is left beside it, nothing is confirmed.
  auto dropped = csv.ExportCSVBegin({"Invoice ID"}, "report.csv");
  ASSERT_TRUE(dropped.ok());
  const Id gone{static_cast<std::uint64_t>(dropped.value())};
  // A new export gets a new ID, not the one that was just ended.
  EXPECT_NE(gone.value, open.value);
  ASSERT_TRUE(csv.ExportCSVAppend(gone, {{"9"}}).ok());
  // End with false discards the part: the earlier report stays as it was, and no box is added.
  ASSERT_TRUE(csv.ExportCSVEnd(gone, false).ok());
  EXPECT_EQ(read_file(d.answer), "Invoice ID,Items\n1,Tea (2)\n2,\"Dosa, plain (1)\"\n3,Lassi (1)\n");
  EXPECT_FALSE(std::filesystem::exists(d.answer + ".part"));
  EXPECT_EQ(d.messages.size(), 1u);

  // A file that cannot be written fails at the start, in words.
  d.answer = t.dir.file("missing-dir/out.csv");
  // Begin fails while opening the .part file, so the message names the .part path rather than the
  // chosen one.
  auto failed = csv.ExportCSVBegin({"a"}, "out.csv");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "open " + d.answer + ".part: " + no_such_folder_text());
}

// ---- end to end through the browser host -------------------------------------------------

TEST(CsvEndToEnd, CategoryImportThroughScriptedDialogs) {
  // Runs the app as a separate process with scripted dialogs and drives it over HTTP, the way the
  // page would.
  TempDir home;
  ServeProcess serve(home.path(), {"--scripted-dialogs"});
  std::string file = home.file("menu.csv");
  write_file(file, "Name,Description\r\nBeverages,\"Tea, coffee\"\r\nSnacks,Chips\r\n");
  // Queues two dialog answers: the file for the category import, then null, which the second
  // import reads as a cancel.
  auto pushed = serve.post("/test/dialogs", nlohmann::json{{"answers", {file, nullptr}}}.dump());
  ASSERT_EQ(pushed.first, 200) << pushed.second;

  // A bridge call posts an object, a method and its args; a method with no result answers with
  // result null.
  auto r = serve.bridge(R"({"object":"App","method":"ImportCategoryCSV","args":[]})");
  ASSERT_EQ(r.first, 200);
  EXPECT_EQ(r.second, R"({"result":null})");
  // The messages the scripted dialogs showed are read back through the test endpoint.
  auto messages = serve.get("/test/messages");
  ASSERT_EQ(messages.first, 200);
  EXPECT_EQ(
      nlohmann::json::parse(messages.second),
      nlohmann::json::parse(R"([{"title":"Import Completed","text":"CSV file import completed successfully."}])"));

  // ListCategories returns the stored rows as JSON objects: the CSV's quoted "Tea, coffee" arrives
  // without its quotes, and Data is an empty object.
  auto list = serve.bridge(R"({"object":"ModelsCollection","method":"ListCategories","args":[]})");
  auto cats = nlohmann::json::parse(list.second).at("result");
  ASSERT_EQ(cats.size(), 2u);
  EXPECT_EQ(cats[0]["Name"], "Beverages");
  EXPECT_EQ(cats[0]["Description"], "Tea, coffee");
  EXPECT_EQ(cats[0]["Data"], nlohmann::json::object());

  // The second answer is a cancel: the product import answers null.
  r = serve.bridge(R"({"object":"App","method":"ImportProductCSV","args":[]})");
  // The cancel yields no rows, which reaches the page as null.
  EXPECT_EQ(r.second, R"({"result":null})");
}
