// The menu import with preview and the menu export, over real files: what
// the preview counts and says, and after "Import" exactly the stored rows,
// or none at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "csvio/csv_services.h"
#include "csvio/menu_import.h"
#include "csvio/menu_text.h"
#include "platform/scripted/scripted_dialogs.h"
#include "records/record_services.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

namespace {

// Files under the menu_import folder of the test fixtures directory.
std::string fixture(const std::string& name) { return std::string(PELMORA_TEST_FIXTURES) + "/menu_import/" + name; }

// The csv-spectrum package, installed with the page's dev dependencies.
std::string spectrum_dir() { return std::string(PELMORA_TEST_FIXTURES) + "/../../frontend/node_modules/csv-spectrum"; }

// Numbers print through the same number_text the import uses; a null or absent value prints as
// "null", which is how a number emptied in the editor shows up in the expected lines.
std::string fmt(const nlohmann::json& v) { return v.is_number() ? menutext::number_text(v.get<double>()) : "null"; }

// One test database shared by the CSV services and the models, so what an import stores is seen by
// models calls and by sql_rows alike.
struct Env {
  TestDb t;
  ScriptedDialogs dialogs;
  CsvServices csv{t.db, dialogs};
  ModelsCollection models{t.db};

  // Each category gets description "d" and data "{}"; tests rely on ids following creation order,
  // such as Id 2 being the second name given.
  void categories(const Texts& names) {
    for (auto& n : names) ASSERT_TRUE(models.CreateCategory(n, "d", RawJson{"{}"}).ok());
  }

  // The path is queued as the file-dialog answer before the preview asks for one; a failed preview
  // parses to null so the test goes on to failing expectations instead of a throw.
  nlohmann::json preview(menu::Kind kind, const std::string& path) {
    dialogs.push_answers({path});
    auto r = kind == menu::Kind::Products ? csv.PreviewProductCSV() : csv.PreviewCategoryCSV();
    EXPECT_TRUE(r.ok()) << r.message();
    return nlohmann::json::parse(r.ok() ? r.value().text : "null");
  }

  // The preview's "id" names which preview to import; a stale or already imported id is refused.
  Result<RawJson> commit(const nlohmann::json& preview) {
    return csv.CommitCSVImport(Id{preview["id"].get<std::uint64_t>()});
  }

  // Each live product as one line: name|description|category|type|hsn|
  // cgst,sgst,igst,service charge|options "title:price:discount:add-on:description" joined by ";".
  Texts products() {
    // One line per product that is not deleted, in id order; a product without a category shows an
    // empty category name through the LEFT JOIN and coalesce.
    Texts out;
    for (auto& r :
         sql_rows(*t.db,
                  "SELECT p.name, p.description, coalesce(c.name, ''), p.data FROM products p "
                  "LEFT JOIN categories c ON c.id = p.category_id WHERE p.deleted_at IS NULL ORDER BY p.id")) {
      auto d = nlohmann::json::parse(r[3]);
      // value("type", "?") and value("hsn", "?") print "?" when the key is absent, so a missing
      // field differs from an empty one.
      std::string line = r[0] + "|" + r[1] + "|" + r[2] + "|" + d.value("type", "?") + "|" + d.value("hsn", "?") + "|" +
                         fmt(d["cgst"]) + "," + fmt(d["sgst"]) + "," + fmt(d["igst"]) + "," + fmt(d["service_charge"]) +
                         "|";
      // The flag keeps a ";" from being put before the first option.
      bool first = true;
      for (auto& o : d["items"]) {
        if (!first) line += ";";
        first = false;
        // The add-on flag prints as "y" or "n"; title and description must be strings or
        // get<std::string> throws.
        line += o["title"].get<std::string>() + ":" + fmt(o["price"]) + ":" + fmt(o["discount"]) + ":" +
                (o["optional"].get<bool>() ? "y" : "n") + ":" + o["description"].get<std::string>();
      }
      out.push_back(line);
    }
    return out;
  }
  // name|description|data, with data as its stored JSON text, for categories that are not deleted,
  // in id order.
  Texts category_rows() {
    Texts out;
    for (auto& r :
         sql_rows(*t.db, "SELECT name, description, data FROM categories WHERE deleted_at IS NULL ORDER BY id"))
      out.push_back(r[0] + "|" + r[1] + "|" + r[2]);
    return out;
  }
};

// Problem texts in the order the preview lists them.
Texts problem_texts(const nlohmann::json& preview) {
  Texts out;
  for (auto& p : preview["problems"]) out.push_back(p["text"].get<std::string>());
  return out;
}

}  // namespace

// ---- reading what spreadsheets write -----------------------------------------------------

TEST(MenuText, AmountsAsSpreadsheetsWriteThem) {
  struct Case {
    const char* cell;
    bool percent;
    std::optional<double> want;
  };
  // The rupee-prefixed cell is split into two literals because a hex escape runs on through
  // following hex digits, so "\xB9150" would not end at \xB9. The cases show both 2,50,000 and
  // 250,000 grouping accepted but badly sized groups such as "12,34" refused; prefixes like Rs.,
  // rs, Rs and INR and the suffix "/-" are dropped; a percent sign counts only when percent is
  // true; an exponent or trailing words are refused.
  const Case cases[] = {
      {"150", false, 150},
      {" 150 ", false, 150},
      {"1,250.00", false, 1250},
      {"2,50,000", false, 250000},
      {"12,34,567.5", false, 1234567.5},
      {"250,000", false, 250000},
      {"\xE2\x82\xB9"
       "150",
       false, 150},
      {"\xE2\x82\xB9 1,250", false, 1250},
      {"Rs. 150", false, 150},
      {"rs.150", false, 150},
      {"Rs 45", false, 45},
      {"INR 80", false, 80},
      {"150/-", false, 150},
      {"Rs. 1,500/-", false, 1500},
      {".5", false, 0.5},
      {"2.5%", true, 2.5},
      {"-5", false, -5},
      {"2.5%", false, std::nullopt},
      {"abc", false, std::nullopt},
      {"", false, std::nullopt},
      {"1,2", false, std::nullopt},
      {"12,34", false, std::nullopt},
      {"1,2345", false, std::nullopt},
      {"1.2.3", false, std::nullopt},
      {"150 rupees", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {"Rs.", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = menutext::read_amount(c.cell, c.percent);
    // Whether a value came back is compared first; the numbers only when both sides have one.
    EXPECT_EQ(got.has_value(), c.want.has_value()) << "'" << c.cell << "'";
    if (got && c.want) {
      // EXPECT_DOUBLE_EQ allows a few units in the last place, so 1234567.5 and 0.5 compare
      // exactly enough.
      EXPECT_DOUBLE_EQ(*got, *c.want) << "'" << c.cell << "'";
    }
  }
}

TEST(MenuText, EncodingsAndNearestNames) {
  // A leading byte-order mark is removed from the text and reported in had_bom.
  auto bom = menutext::decode("\xEF\xBB\xBFName");
  EXPECT_EQ(bom.text, "Name");
  EXPECT_TRUE(bom.had_bom);
  EXPECT_FALSE(bom.from_1252);
  // Bytes that are not valid UTF-8 are re-encoded, and from_1252 says so; the expected text is the
  // UTF-8 form of each byte.
  auto latin = menutext::decode("Caf\xE9 \x80 \x96");
  EXPECT_EQ(latin.text, "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93");
  EXPECT_TRUE(latin.from_1252);
  // Valid multi-byte UTF-8 is kept and not treated as Windows-1252.
  auto hindi = menutext::decode("\xE0\xA4\x9A\xE0\xA4\xBE\xE0\xA4\xAF");  // चाय
  EXPECT_FALSE(hindi.from_1252);
  // The length 3 keeps the NUL, and a NUL marks the text as binary.
  EXPECT_TRUE(menutext::decode(std::string("a\0b", 3)).binary);
  // An overlong form and a cut-off sequence are not UTF-8.
  EXPECT_FALSE(menutext::valid_utf8("\xC0\xAF"));
  // A three-byte sequence with only two bytes present is refused.
  EXPECT_FALSE(menutext::valid_utf8("ab\xE0\xA4"));

  const Texts known = {"Snacks", "Beverages", "Main Course"};
  // A name within a few letters, or differing only in case, is matched; one with no close name
  // gives nullopt.
  EXPECT_EQ(menutext::nearest_name("Snaks", known), "Snacks");
  EXPECT_EQ(menutext::nearest_name("beverages", known), "Beverages");
  EXPECT_EQ(menutext::nearest_name("Main Curse", known), "Main Course");
  EXPECT_EQ(menutext::nearest_name("Starters", known), std::nullopt);
}

// ---- preview, then import ----------------------------------------------------------------

TEST(MenuImport, FilesPreviewedThenImported) {
  struct Case {
    const char* file;
    menu::Kind kind;
    Texts existing_products;  // stored before, in category Beverages
    int created, updated, skipped, blank;
    bool refused;
    bool windows1252;
    Texts problems;
    Texts stored;  // products (or categories) after "Import"
  };
  const auto P = menu::Kind::Products;
  const auto C = menu::Kind::Categories;
  // The separator the unknown-category problem puts before its "did you mean" hint.
  const std::string kDash = "\xE2\x80\x94";
  const Case cases[] = {
      {"products_bom.csv",
       P,
       {},
       2,
       0,
       0,
       0,
       false,
       false,
       {},
       {"Lemonade|Lemonade|Beverages|veg|0|2.5,2.5,0,0|Small:150:0:n:;Medium:200:0:n:",
        "Soda|Soda|Beverages|veg|0|2.5,2.5,0,0|Small:144:0:n:"}},
      {"products_bom.csv",
       P,
       {"Soda"},
       1,
       1,
       0,
       0,
       false,
       false,
       {},
       {"Soda|Soda|Beverages|veg|0|2.5,2.5,0,0|Small:144:0:n:",
        "Lemonade|Lemonade|Beverages|veg|0|2.5,2.5,0,0|Small:150:0:n:;Medium:200:0:n:"}},
      {"products_crlf.csv",
       P,
       {},
       1,
       0,
       0,
       0,
       false,
       false,
       {},
       {"Lemonade|Fresh, cold|Beverages|veg|2202|2.5,2.5,0,0|Small:150:0:n:;Large:250:10:n:"}},
      {"products_windows1252.csv",
       P,
       {},
       1,
       0,
       0,
       0,
       false,
       true,
       {},
       {"Caf\xC3\xA9 Latte|Cr\xC3\xA8me on top|Beverages|veg|0901|2.5,2.5,0,0|Regular:150:0:n:"}},
      {"products_indian_prices.csv",
       P,
       {},
       7,
       0,
       0,
       0,
       false,
       false,
       {},
       {"Thali|Full meal|Meals|veg||5,5,0,0|Family:1250:0:n:",
        "Catering|For 200|Meals|non-veg||9,9,0,0|Event:250000:0:n:",
        "Samosa|Two pieces|Snacks|veg||2.5,2.5,0,0|Plate:150:0:n:",
        "Vada|Two pieces|Snacks|veg||2.5,2.5,0,0|Plate:60:0:n:",
        "Idli|Four pieces|Snacks|veg||2.5,2.5,0,0|Plate:45:5:n:", "Dosa|Plain|Snacks|veg||2.5,2.5,0,0|Plate:80:0:n:",
        "Upma|Bowl|Snacks|veg||2.5,2.5,0,0|Bowl:150:0:n:"}},
      {"products_unknown_category.csv",
       P,
       {},
       1,
       0,
       2,
       0,
       false,
       false,
       {"line 2: category 'Snaks' does not exist " + kDash + " did you mean 'Snacks'?",
        "line 4: category 'Starters' does not exist"},
       {"Tea|Masala|Beverages|veg||0,0,0,0|Cup:15:0:n:"}},
      {"products_bad_line.csv",
       P,
       {},
       1,
       0,
       3,
       0,
       false,
       false,
       {"line 2: 'Lemonade' is not imported: another of its lines has a problem",
        "line 4: 12 fields, the header has 11"},
       {"Soda|Soda|Beverages|veg|0|2.5,2.5,0,0|Small:144:0:n:"}},
      {"products_bad_values.csv",
       P,
       {},
       1,
       0,
       6,
       0,
       false,
       false,
       {"line 2: price 'abc' is not a number", "line 3: 'Lassi' is not imported: another of its lines has a problem",
        "line 4: price '-5' is negative", "line 5: the name is empty", "line 6: cgst 'x%' is not a number",
        "line 7: price is empty"},
       {"Water|Bottle|Beverages|veg||0,0,0,0|Bottle:20:0:n:"}},
      {"products_optional_columns.csv",
       P,
       {},
       1,
       0,
       0,
       0,
       false,
       false,
       {},
       {"Paneer Roll|Wrap|Snacks|semi-veg||0,0,0,0|Regular:80:0:n:With onions;Extra cheese:20:0:y:Add to any roll"}},
      // Numbered lines (as the export writes them) keep two products of one
      // name apart and read an empty number cell as a number stored empty;
      // unnumbered lines group by name, and an empty price there is a problem.
      {"products_numbered.csv",
       P,
       {},
       3,
       0,
       1,
       0,
       false,
       false,
       {"line 5: price is empty"},
       {"Tea|Masala|Beverages|veg||0,0,0,0|Cup:15:0:n:;Pot:60:null:n:",
        "Tea|Iced|Snacks|veg||null,5,0,0|Glass:null:0:n:",
        "Juice|Orange|Beverages|veg||0,0,0,0|Glass:40:0:n:;Jug:90:0:n:"}},
      // The first product of a name updates the stored one; the second is new.
      {"products_numbered.csv",
       P,
       {"Tea"},
       2,
       1,
       1,
       0,
       false,
       false,
       {"line 5: price is empty"},
       {"Tea|Masala|Beverages|veg||0,0,0,0|Cup:15:0:n:;Pot:60:null:n:",
        "Tea|Iced|Snacks|veg||null,5,0,0|Glass:null:0:n:",
        "Juice|Orange|Beverages|veg||0,0,0,0|Glass:40:0:n:;Jug:90:0:n:"}},
      {"products_missing_column.csv",
       P,
       {},
       0,
       0,
       0,
       0,
       true,
       false,
       {"The header line lacks the column Price. Start from \"Get Import Template\"."},
       {}},
      {"empty.csv", P, {}, 0, 0, 0, 0, true, false, {"The file is empty."}, {}},
      {"binary.csv",
       P,
       {},
       0,
       0,
       0,
       0,
       true,
       false,
       {"This is not a CSV text file (it holds binary data). In the spreadsheet, use \"Save As\" and choose \"CSV "
        "UTF-8\"."},
       {}},
      {"categories_blank_rows.csv",
       C,
       {},
       2,
       0,
       1,
       3,
       false,
       false,
       {"line 7: category 'Beverages' is already on line 2"},
       {"Beverages|Drinks|{}", "Snacks|Small plates|{}"}},
      {"categories_stray_quote.csv",
       C,
       {},
       2,
       0,
       1,
       0,
       false,
       false,
       {"line 3, column 15: a double quote inside a field that does not start with one"},
       {"Tea|Hot|{}", "Juice|Cold|{}"}},
      {"empty.csv", C, {}, 0, 0, 0, 0, true, false, {"The file is empty."}, {}},
      {"binary.csv",
       C,
       {},
       0,
       0,
       0,
       0,
       true,
       false,
       {"This is not a CSV text file (it holds binary data). In the spreadsheet, use \"Save As\" and choose \"CSV "
        "UTF-8\"."},
       {}},
  };
  // Each case starts from a fresh database so counts and stored rows do not carry over between
  // cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Env env;
    // Product files need the three categories; the existing products go in category 1, Beverages,
    // with description "old" and no options, so an update is visible when the stored line changes.
    if (c.kind == P) {
      env.categories({"Beverages", "Snacks", "Meals"});
      for (auto& name : c.existing_products)
        ASSERT_TRUE(env.models.CreateProduct(name, "old", Id{1}, RawJson{"{\"items\":[]}"}).ok());
    }
    // Snapshot taken to show that previewing writes nothing.
    const Texts before = c.kind == P ? env.products() : env.category_rows();

    auto preview = env.preview(c.kind, fixture(c.file));
    // created, updated, skipped and blankRows are counts of products or categories and of lines,
    // as the expected values show: products_indian_prices makes 7 products.
    EXPECT_EQ(preview["created"], c.created);
    EXPECT_EQ(preview["updated"], c.updated);
    EXPECT_EQ(preview["skipped"], c.skipped);
    EXPECT_EQ(preview["blankRows"], c.blank);
    EXPECT_EQ(preview["refused"], c.refused);
    EXPECT_EQ(preview["windows1252"], c.windows1252);
    EXPECT_EQ(problem_texts(preview), c.problems);
    // The preview stores nothing.
    EXPECT_EQ(c.kind == P ? env.products() : env.category_rows(), before);

    // Even a refused preview is committed, to show that the commit fails and the rows stay as
    // before.
    auto stored = env.commit(preview);
    if (c.refused) {
      EXPECT_FALSE(stored.ok());
      EXPECT_EQ(c.kind == P ? env.products() : env.category_rows(), before);
      continue;
    }
    ASSERT_TRUE(stored.ok()) << stored.message();
    // The commit answers with the same created and updated counts the preview promised.
    auto counts = nlohmann::json::parse(stored.value().text);
    EXPECT_EQ(counts["created"], c.created);
    EXPECT_EQ(counts["updated"], c.updated);
    if (c.kind == P) {
      EXPECT_EQ(env.products(), c.stored);
    } else {
      EXPECT_EQ(env.category_rows(), c.stored);
    }
  }
}

TEST(MenuImport, ProblemsNameTheirColumn) {
  Env env;
  env.categories({"Beverages"});
  auto preview = env.preview(menu::Kind::Products, fixture("products_bad_values.csv"));
  Texts columns;
  for (auto& p : preview["problems"])
    columns.push_back(std::to_string(p["line"].get<int>()) + ":" + p["column"].get<std::string>());
  EXPECT_EQ(columns, (Texts{"2:price", "3:", "4:price", "5:name", "6:cgst", "7:price"}));
}

TEST(MenuImport, AFailingStoreStoresNothing) {
  Env env;
  env.categories({"Beverages", "Snacks", "Meals"});
  // The database refuses the fifth product: the four before it must go too.
  sql_rows(*env.t.db,
           "CREATE TRIGGER refuse BEFORE INSERT ON products WHEN NEW.name = 'Idli' "
           "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto preview = env.preview(menu::Kind::Products, fixture("products_indian_prices.csv"));
  ASSERT_EQ(preview["created"], 7);
  auto stored = env.commit(preview);
  ASSERT_FALSE(stored.ok());
  // The commit's error text starts with "Nothing was imported: " followed by the database's
  // message.
  EXPECT_EQ(stored.message(), "Nothing was imported: disk full");
  // A count of 0 shows that products stored before the failing insert were rolled back with it.
  EXPECT_EQ(sql_rows(*env.t.db, "SELECT count(*) FROM products"), (Rows{{"0"}}));
  // Once the cause is gone, the same preview can be imported.
  sql_rows(*env.t.db, "DROP TRIGGER refuse");
  // A failed commit does not use up the preview; only a successful one does.
  ASSERT_TRUE(env.commit(preview).ok());
  EXPECT_EQ(env.products().size(), 7u);
}

// A new preview replaces the previous one, so the first id is refused; a successful commit makes
// its own id unusable too.
TEST(MenuImport, OnlyTheLatestPreviewCanBeImportedAndOnlyOnce) {
  Env env;
  env.categories({"Beverages"});
  auto first = env.preview(menu::Kind::Products, fixture("products_bom.csv"));
  auto second = env.preview(menu::Kind::Products, fixture("products_crlf.csv"));
  EXPECT_FALSE(env.commit(first).ok());
  EXPECT_EQ(env.products().size(), 0u);
  ASSERT_TRUE(env.commit(second).ok());
  EXPECT_FALSE(env.commit(second).ok());
  EXPECT_EQ(env.products().size(), 1u);
}

TEST(MenuImport, ACategoryDeletedAfterThePreviewStopsTheWholeImport) {
  Env env;
  env.categories({"Beverages", "Snacks", "Meals"});
  auto preview = env.preview(menu::Kind::Products, fixture("products_indian_prices.csv"));
  // Deleting a category named in the preview makes the whole commit fail, not just the lines of
  // that category.
  ASSERT_TRUE(env.models.DeleteCategory(Id{2}).ok());  // Snacks
  auto stored = env.commit(preview);
  ASSERT_FALSE(stored.ok());
  EXPECT_NE(stored.message().find("'Snacks' is no longer in the menu"), std::string::npos) << stored.message();
  EXPECT_EQ(env.products().size(), 0u);
}

TEST(MenuImport, NoFilePickedAnswersNull) {
  Env env;
  // An empty answer is the dialog's cancel; the preview then answers ok with the JSON text null.
  env.dialogs.push_answers({""});
  auto r = env.csv.PreviewProductCSV();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().text, "null");
}

// After the preview, progress is measured in bytes of the file; after the commit, in stored rows,
// 7 for this file.
TEST(MenuImport, ProgressEndsAtTheWholeFile) {
  Env env;
  env.categories({"Beverages", "Snacks", "Meals"});
  auto preview = env.preview(menu::Kind::Products, fixture("products_indian_prices.csv"));
  auto read = nlohmann::json::parse(env.csv.CSVImportProgress().text);
  EXPECT_EQ(read["done"], read["total"]);
  EXPECT_EQ(read["total"], std::filesystem::file_size(fixture("products_indian_prices.csv")));
  ASSERT_TRUE(env.commit(preview).ok());
  auto stored = nlohmann::json::parse(env.csv.CSVImportProgress().text);
  EXPECT_EQ(stored["done"], 7);
  EXPECT_EQ(stored["total"], 7);
}

// ---- csv-spectrum ------------------------------------------------------------------------

// Each case of the package as a category file: its first column read as the
// name, its second as the description, the others ignored. What it expects
// (its JSON) must be stored, trimmed as the import trims names.
TEST(MenuImport, CsvSpectrumCasesAsCategoryFiles) {
  struct Case {
    const char* name;
    // Problems only where the strict reader refuses what the package accepts.
    Texts problems;  // the reader is strict where the package is lenient
  };
  const Case cases[] = {
      {"comma_in_quotes", {}},
      {"empty", {}},
      {"empty_crlf", {}},
      {"escaped_quotes", {}},
      {"json", {}},
      {"newlines", {}},
      {"newlines_crlf", {}},
      {"quotes_and_newlines", {}},
      {"simple", {}},
      {"simple_crlf", {}},
      {"utf8", {}},
      {"location_coordinates", {"line 2, column 22: a double quote inside a field that does not start with one"}},
  };
  const std::string dir = spectrum_dir();
  // Fails with a hint when the package has not been installed into the frontend.
  ASSERT_TRUE(std::filesystem::exists(dir + "/csvs")) << "run npm ci in frontend/ (csv-spectrum)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    std::string text = read_file(dir + "/csvs/" + c.name + ".csv");
    auto expected = nlohmann::json::parse(read_file(dir + "/json/" + c.name + ".json"));
    // The header's first two cells become Name and Description.
    size_t nl = text.find('\n');
    // The header is the text up to the first newline, with any CR still on its last cell.
    std::string header = text.substr(0, nl);
    std::vector<std::string> keys;
    // The header is split on every comma without quoting rules, and a CR is dropped from the last
    // key only.
    for (size_t start = 0;;) {
      size_t comma = header.find(',', start);
      std::string k = header.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!k.empty() && k.back() == '\r') k.pop_back();
      keys.push_back(k);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    ASSERT_GE(keys.size(), 2u);
    // Replaces the first two keys and the comma between them; for a header "first,last,address"
    // the cut starts at 5 + 1 + 4 = 10, leaving ",address", so the new header is
    // "Name,Description,address". A header "a,b\r" keeps its "\r", and the rest of the text is
    // copied from the newline on.
    std::string renamed = "Name,Description" + header.substr(keys[0].size() + 1 + keys[1].size()) + text.substr(nl);
    std::string path = env.t.dir.file(std::string(c.name) + ".csv");
    write_file(path, renamed);

    auto preview = env.preview(menu::Kind::Categories, path);
    EXPECT_EQ(problem_texts(preview), c.problems);
    ASSERT_TRUE(env.commit(preview).ok());
    // The reader reads CRLF inside a quoted field as LF, as it always has.
    auto cell = [](const nlohmann::json& v) {
      // Trimmed as the import trims, then the CR of each CRLF is erased, leaving LF.
      std::string s(csvtext::trim_space(v.get<std::string>()));
      for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
      return s;
    };
    Texts want;
    // When the reader reports a problem, the test expects no category stored from that case.
    if (c.problems.empty())
      for (auto& row : expected) want.push_back(cell(row[keys[0]]) + "|" + cell(row[keys[1]]) + "|{}");
    EXPECT_EQ(env.category_rows(), want);
  }
}

// ---- export, then import into a fresh install --------------------------------------------

TEST(MenuExport, RoundTripIntoAFreshInstallLosesNothing) {
  Env from;
  const std::string hindi = "\xE0\xA4\xAA\xE0\xA5\x87\xE0\xA4\xAF";  // पेय
  ASSERT_TRUE(from.models.CreateCategory(hindi, "Drinks, hot and cold", RawJson{"{}"}).ok());
  ASSERT_TRUE(from.models.CreateCategory("Snacks", "  spaced  ", RawJson{"{}"}).ok());
  struct Product {
    std::string name, description;
    std::uint64_t category;
    std::string data;
  };
  // Products covering a non-ASCII name, quotes, commas and a newline in a description, nulls, no
  // category (id 0), and three products sharing the name Tea.
  const Product products[] = {
      {"\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA4\xBE\xE0\xA4\xB2\xE0\xA4\xBE \xE0\xA4\x9A\xE0\xA4\xBE\xE0\xA4\xAF",
       "Ginger, \"cardamom\"\nand milk", 1,
       R"({"type":"veg","hsn":"0901","cgst":2.5,"sgst":2.5,"igst":0,"service_charge":1.25,"items":[{"optional":false,"title":"Cutting","description":"","price":12.5,"discount":0.1},{"optional":true,"title":"Extra ginger","description":"Crushed, fresh","price":5,"discount":0}]})"},
      {"Paneer Roll", "Wrap", 2,
       R"({"type":"semi-veg","hsn":"00210","cgst":9,"sgst":9,"igst":18,"service_charge":0,"items":[{"optional":false,"title":"Regular","description":"With onions","price":1250.75,"discount":50}]})"},
      {"Chicken 65", "", 2, R"({"type":"non-veg","hsn":"","cgst":0,"sgst":0,"igst":0,"service_charge":0,"items":[]})"},
      {"No category", "Loose", 0,
       R"({"type":"veg","hsn":"2106","cgst":0.333,"sgst":0,"igst":0,"service_charge":0,"items":[{"optional":false,"title":"One","description":"","price":0.1,"discount":0}]})"},
      // Numbers the owner emptied in the editor are stored as null.
      {"Market fish", "Price of the day", 2,
       R"({"type":"non-veg","hsn":"0302","cgst":null,"sgst":2.5,"igst":0,"service_charge":null,"items":[{"optional":false,"title":"Plate","description":"","price":null,"discount":null},{"optional":false,"title":"","description":"","price":null,"discount":null}]})"},
      // Products of one name, in one category and in two, stay apart.
      {"Tea", "Masala", 1,
       R"({"type":"veg","hsn":"","cgst":0,"sgst":0,"igst":0,"service_charge":0,"items":[{"optional":false,"title":"Cup","description":"","price":15,"discount":0}]})"},
      {"Tea", "Ginger", 1,
       R"({"type":"veg","hsn":"","cgst":0,"sgst":0,"igst":0,"service_charge":0,"items":[{"optional":false,"title":"Cup","description":"","price":18,"discount":0},{"optional":false,"title":"Pot","description":"","price":70,"discount":0}]})"},
      {"Tea", "Iced", 2, R"({"type":"veg","hsn":"","cgst":0,"sgst":0,"igst":0,"service_charge":0,"items":[]})"},
  };
  for (auto& p : products)
    ASSERT_TRUE(from.models.CreateProduct(p.name, p.description, Id{p.category}, RawJson{p.data}).ok());

  std::string categories_csv = from.t.dir.file("categories.csv");
  std::string products_csv = from.t.dir.file("products.csv");
  // The answers are used in call order: the category export takes the first path, the product
  // export the second.
  from.dialogs.push_answers({categories_csv, products_csv});
  ASSERT_TRUE(from.csv.ExportCategoryCSV().ok());
  ASSERT_TRUE(from.csv.ExportProductCSV().ok());

  Env to;
  // Categories are imported first so the product lines' category names exist in the fresh install.
  auto categories = to.preview(menu::Kind::Categories, categories_csv);
  EXPECT_EQ(problem_texts(categories), Texts{});
  ASSERT_TRUE(to.commit(categories).ok());
  auto menu = to.preview(menu::Kind::Products, products_csv);
  EXPECT_EQ(problem_texts(menu), Texts{});
  EXPECT_EQ(menu["created"], 8);
  ASSERT_TRUE(to.commit(menu).ok());

  // Descriptions of categories are trimmed by the import, as it always has.
  EXPECT_EQ(to.category_rows(), (Texts{hindi + "|Drinks, hot and cold|{}", "Snacks|spaced|{}"}));
  const char* kProducts = "SELECT name, description, category_id FROM products ORDER BY id";
  // Comparing category_id directly holds only because the fresh install gives the two categories
  // the same ids as the source.
  EXPECT_EQ(sql_rows(*to.t.db, kProducts), sql_rows(*from.t.db, kProducts));
  // Data is compared as parsed JSON, so key order and number spelling in the stored text do not
  // matter.
  auto docs = [](Env& e) {
    std::vector<nlohmann::json> out;
    for (auto& r : sql_rows(*e.t.db, "SELECT data FROM products ORDER BY id"))
      out.push_back(nlohmann::json::parse(r[0]));
    return out;
  };
  EXPECT_EQ(docs(to), docs(from));

  // The export read back into the install it came from updates each product
  // in place, the n-th of a name the n-th stored, and changes nothing.
  const auto before = sql_rows(*from.t.db, "SELECT id, name, description, category_id, data FROM products ORDER BY id");
  // Importing into the source install matches every line to a stored product, so all 8 are
  // updates.
  auto again = from.preview(menu::Kind::Products, products_csv);
  EXPECT_EQ(problem_texts(again), Texts{});
  EXPECT_EQ(again["created"], 0);
  EXPECT_EQ(again["updated"], 8);
  ASSERT_TRUE(from.commit(again).ok());
  auto after = sql_rows(*from.t.db, "SELECT id, name, description, category_id, data FROM products ORDER BY id");
  ASSERT_EQ(after.size(), before.size());
  // Each row keeps its id, name, description and category, and its data equals the old data as
  // JSON.
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(before[i][1] + " " + before[i][2]);
    EXPECT_EQ((Texts{after[i][0], after[i][1], after[i][2], after[i][3]}),
              (Texts{before[i][0], before[i][1], before[i][2], before[i][3]}));
    EXPECT_EQ(nlohmann::json::parse(after[i][4]), nlohmann::json::parse(before[i][4]));
  }
}

// The import takes a category as already in the menu, or as a repeat of an
// earlier line, by the rule the category editor refuses a name by: trimmed
// and without case. What it stores, the editor then refuses again.
TEST(MenuImport, CategoryNamesCompareAsTheEditorComparesThem) {
  Env env;
  env.categories({"Cold Drinks"});
  TempDir dir;
  const std::string path = dir.file("categories.csv");
  {
    std::ofstream out(path, std::ios::binary);
    out << "Name,Description\n  cold DRINKS ,x\nSweets,a\nSWEETS ,b\n\xC2\xA0sweets,c\n";
  }
  auto preview = env.preview(menu::Kind::Categories, path);
  EXPECT_EQ(preview["created"], 1);
  EXPECT_EQ(preview["skipped"], 3);
  EXPECT_EQ(problem_texts(preview), (Texts{"line 4: category 'SWEETS' is already on line 3",
                                           "line 5: category 'sweets' is already on line 3"}));
  ASSERT_TRUE(env.commit(preview).ok());
  // The stored "Cold Drinks" keeps its description "d": a category already in the menu is not
  // updated.
  EXPECT_EQ(env.category_rows(), (Texts{"Cold Drinks|d|{}", "Sweets|a|{}"}));
  // The editor refuses " sweets" and names the stored "Sweets" in its message.
  Status again = env.models.CreateCategory(" sweets", "", RawJson{"{}"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "There is already a category named \"Sweets\"; use another name.");
}
