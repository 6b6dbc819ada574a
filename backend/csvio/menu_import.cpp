#include "csvio/menu_import.h"

#include <algorithm>
#include <deque>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "base/json_text.h"
#include "csvio/csv_reader.h"
#include "csvio/csv_services.h"
#include "csvio/menu_text.h"
#include "records/statements.h"
#include "records/time_text.h"

namespace pelmora::menu {
namespace {

using records::Table;
using Fields = std::vector<std::string>;

std::string trimmed(std::string_view s) { return std::string(csvtext::trim_space(s)); }

std::string line_text(long long line) { return "line " + std::to_string(line) + ": "; }

// Column keys. The optional ones say what the template cannot: the dietary
// mark with semi-veg, the add-on flag, the option's description, IGST, and
// which product a line belongs to when several bear the same name.
enum ProductColumn {
  kName,
  kDescription,
  kCategory,
  kIsVeg,
  kHsn,
  kCgst,
  kSgst,
  kServiceCharge,
  kSize,
  kPrice,
  kDiscount,
  kType,
  kAddOn,
  kOptionDescription,
  kIgst,
  kProductNo,
  kProductColumns
};
constexpr std::string_view kProductKeys[kProductColumns] = {
    "name",  "description",       "category", "isveg",    "hsn",      "cgst",
    "sgst",  "servicecharge",     "size",     "price",    "discount", "type",
    "addon", "optiondescription", "igst",     "productno"};
constexpr int kRequiredProductColumns = kDiscount + 1;
// Header cells of the export, in the same order as the keys.
constexpr std::string_view kProductHeaders[kProductColumns] = {
    "Name",  "Description",       "Category", "IsVeg",    "HSN",      "CGST",
    "SGST",  "ServiceCharge",     "Size",     "Price",    "Discount", "Type",
    "AddOn", "OptionDescription", "IGST",     "ProductNo"};

constexpr std::string_view kCategoryKeys[] = {"name", "description"};

// Column index of each key; the last matching header cell counts.
std::vector<long> match(const Fields& headers, const std::string_view* keys, size_t n) {
  std::vector<long> index(n, -1);
  for (size_t i = 0; i < headers.size(); ++i) {
    std::string k = csvtext::header_key(headers[i]);
    for (size_t j = 0; j < n; ++j)
      if (k == keys[j]) index[j] = static_cast<long>(i);
  }
  return index;
}

bool blank(const Fields& f) {
  for (auto& c : f)
    if (!csvtext::trim_space(c).empty()) return false;
  return true;
}

// A row of commas only is blank whatever its count: spreadsheets write one
// comma fewer or more for an empty row than for a full one.
bool blank_row(const csv::Reader& r, const Fields& f) {
  return r.failure().fault == csv::Reader::Fault::FieldCount && blank(f);
}

// Problems of the file as a whole end the preview: nothing can be imported.
Plan refused(Plan plan, Refusal why, std::string text) {
  plan.refused = true;
  plan.refusal = why;
  plan.problems.push_back({0, "", std::move(text)});
  return plan;
}

// The reader's failure in an owner's words.
Problem read_problem(const csv::Reader& r, size_t fields_read) {
  const auto& f = r.failure();
  Problem p;
  p.line = f.record_line;
  switch (f.fault) {
    case csv::Reader::Fault::FieldCount:
      p.text = line_text(f.record_line) + std::to_string(fields_read) + " fields, the header has " +
               std::to_string(f.expected_fields);
      break;
    case csv::Reader::Fault::BareQuote:
      p.text = "line " + std::to_string(f.line) + ", column " + std::to_string(f.char_column) +
               ": a double quote inside a field that does not start with one";
      p.line = f.line;
      break;
    default:
      p.text = "line " + std::to_string(f.line) + ", column " + std::to_string(f.char_column) +
               ": a quoted field is not closed properly";
      p.line = f.line;
      break;
  }
  return p;
}

// Reads the header line; answers the refusal when there is none.
std::optional<std::pair<Refusal, std::string>> read_header(csv::Reader& reader, Fields& headers) {
  switch (reader.next(headers)) {
    case csv::Reader::Outcome::Record: return std::nullopt;
    case csv::Reader::Outcome::End: return std::pair{Refusal::Empty, std::string("The file is empty.")};
    case csv::Reader::Outcome::Error:
      return std::pair{Refusal::Header, "The header line cannot be read: " + read_problem(reader, 0).text};
  }
  return std::nullopt;
}

// Every live ID of each name, ascending: products may share a name, and the
// n-th product of a name in a file is the n-th one stored under it.
using NameIds = std::unordered_map<std::string, std::vector<std::uint64_t>>;
Result<NameIds> live_name_ids(db::Session& s, Table t) {
  NameIds names;
  Status st = records::each_live_name(
      s, t, [&](std::uint64_t id, std::string_view name) { names[std::string(name)].push_back(id); });
  if (!st.ok()) return st;
  NameIds extra;
  for (auto& [name, ids] : names) {
    std::string t2 = trimmed(name);
    if (t2 != name && !names.count(t2)) {
      auto& to = extra[t2];
      to.insert(to.end(), ids.begin(), ids.end());
    }
  }
  for (auto& [name, ids] : extra) {
    std::sort(ids.begin(), ids.end());
    names.emplace(name, std::move(ids));
  }
  return names;
}

// The lowest live ID of each name; a name stored with spaces around it is
// found by its trimmed form too.
Result<std::unordered_map<std::string, std::uint64_t>> live_names(db::Session& s, Table t) {
  auto ids = live_name_ids(s, t);
  if (!ids.ok()) return ids.status();
  std::unordered_map<std::string, std::uint64_t> names;
  names.reserve(ids.value().size());
  for (const auto& [name, list] : ids.value()) names.emplace(name, list.front());
  return names;
}

void set_progress(Progress* p, std::int64_t done, std::int64_t total) {
  if (!p) return;
  p->total = total;
  p->done = done;
}

// Reads on to the next line that holds cells. Blank rows are counted; a line
// that cannot be read is listed as a problem and handed to `unreadable` with
// what was read of it. Answers false at the end of the file.
template <class Unreadable>
bool next_line(csv::Reader& reader, Fields& f, Plan& plan, Unreadable unreadable) {
  for (;;) {
    auto outcome = reader.next(f);
    if (outcome == csv::Reader::Outcome::End) return false;
    if (outcome == csv::Reader::Outcome::Error) {
      if (blank_row(reader, f)) {
        ++plan.blank_rows;
        continue;
      }
      plan.problems.push_back(read_problem(reader, f.size()));
      plan.unreadable = true;
      unreadable(f);
      continue;
    }
    if (blank(f)) {
      ++plan.blank_rows;
      continue;
    }
    return true;
  }
}

// ---- categories --------------------------------------------------------------------------

Result<Plan> preview_categories(db::Session& s, Plan plan, const std::string& text, Progress* progress) {
  csv::Reader reader(text);
  Fields headers;
  if (auto why = read_header(reader, headers)) return refused(std::move(plan), why->first, why->second);
  auto idx = match(headers, kCategoryKeys, 2);
  if (idx[0] < 0 || idx[1] < 0)
    return refused(std::move(plan), Refusal::Columns, "The header line needs the columns Name and Description.");

  auto stored = live_names(s, Table::Categories);
  if (!stored.ok()) return stored.status();
  // Names compare as the category editor compares them: trimmed, without case.
  std::unordered_set<std::string> stored_keys;
  for (const auto& entry : stored.value()) stored_keys.insert(records::name_key(entry.first));
  std::unordered_map<std::string, long long> in_file;
  Fields f;
  const auto total = static_cast<std::int64_t>(text.size());
  for (;;) {
    set_progress(progress, static_cast<std::int64_t>(reader.offset()), total);
    if (!next_line(reader, f, plan, [&](const Fields&) { ++plan.skipped; })) break;
    const long long line = reader.record_line();
    std::string name = trimmed(f[static_cast<size_t>(idx[0])]);
    if (name.empty()) {
      plan.problems.push_back({line, "name", line_text(line) + "the name is empty"});
      ++plan.skipped;
      continue;
    }
    if (stored_keys.count(records::name_key(name))) {
      ++plan.skipped;  // already in the menu
      continue;
    }
    auto [at, fresh] = in_file.emplace(records::name_key(name), line);
    if (!fresh) {
      plan.problems.push_back(
          {line, "name", line_text(line) + "category '" + name + "' is already on line " + std::to_string(at->second)});
      ++plan.skipped;
      continue;
    }
    plan.categories.emplace_back(std::move(name), trimmed(f[static_cast<size_t>(idx[1])]));
    ++plan.created;
  }
  set_progress(progress, total, total);
  return plan;
}

// ---- products ----------------------------------------------------------------------------

// A number of the document; no value is stored as null, as the product
// editor stores a number the owner emptied.
using Number = std::optional<double>;

struct Option {
  bool optional = false;
  std::string title, description;
  Number price, discount;
};

struct Group {
  ProductEntry entry;
  std::string type, hsn;
  Number cgst, sgst, igst, service_charge;
  std::vector<Option> items;
  std::int64_t lines = 0;
  long long first_good_line = 0;  // the first of its lines with no problem of its own
  bool bad = false;
};

void append_number(std::string& d, const Number& v) {
  if (v) json::append_number(d, *v);
  else d += "null";
}

std::string document(const Group& g) {
  std::string d;
  d.reserve(160 + 112 * g.items.size());
  d += "{\"type\":";
  json::append_string(d, g.type);
  d += ",\"hsn\":";
  json::append_string(d, g.hsn);
  d += ",\"cgst\":";
  append_number(d, g.cgst);
  d += ",\"sgst\":";
  append_number(d, g.sgst);
  d += ",\"igst\":";
  append_number(d, g.igst);
  d += ",\"service_charge\":";
  append_number(d, g.service_charge);
  d += ",\"items\":[";
  for (size_t i = 0; i < g.items.size(); ++i) {
    const Option& o = g.items[i];
    if (i) d.push_back(',');
    d += o.optional ? "{\"optional\":true" : "{\"optional\":false";
    d += ",\"title\":";
    json::append_string(d, o.title);
    d += ",\"description\":";
    json::append_string(d, o.description);
    d += ",\"price\":";
    append_number(d, o.price);
    d += ",\"discount\":";
    append_number(d, o.discount);
    d.push_back('}');
  }
  d += "]}";
  return d;
}

// One line's cells, read and checked; problems are added to `out`.
class LineReader {
 public:
  LineReader(const Fields& f, const std::vector<long>& idx, long long line, std::vector<Problem>& out)
      : f_(f), idx_(idx), line_(line), out_(out) {}

  bool has(int col) const { return idx_[col] >= 0; }
  std::string_view view(int col) const {
    return has(col) ? csvtext::trim_space(f_[static_cast<size_t>(idx_[col])]) : std::string_view();
  }
  std::string text(int col) const { return std::string(view(col)); }

  // What an empty number cell means.
  enum class Empty { Problem, Zero, Null };

  // A money amount or a rate.
  Number amount(int col, Empty empty, bool percent) {
    std::string_view cell = view(col);
    std::string_view key = kProductKeys[col];
    // A column the file lacks is not a number the export left empty.
    if (empty == Empty::Null && !has(col)) empty = Empty::Zero;
    if (cell.empty()) {
      if (empty == Empty::Zero) return 0.0;
      if (empty == Empty::Null) return std::nullopt;
      fail(col, std::string(key) + " is empty");
      return std::nullopt;
    }
    auto v = menutext::read_amount(cell, percent);
    if (!v) {
      fail(col, std::string(key) + " '" + std::string(cell) + "' is not a number");
      return std::nullopt;
    }
    if (*v < 0) {
      fail(col, std::string(key) + " '" + std::string(cell) + "' is negative");
      return std::nullopt;
    }
    return v;
  }

  void fail(int col, const std::string& why) {
    out_.push_back({line_, std::string(kProductKeys[col]), line_text(line_) + why});
    failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  const Fields& f_;
  const std::vector<long>& idx_;
  long long line_;
  std::vector<Problem>& out_;
  bool failed_ = false;
};

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Result<Plan> preview_products(db::Session& s, Plan plan, const std::string& text, Progress* progress, bool keep_lines) {
  csv::Reader reader(text);
  Fields headers;
  if (auto why = read_header(reader, headers)) return refused(std::move(plan), why->first, why->second);
  auto idx = match(headers, kProductKeys, kProductColumns);
  std::string missing;
  for (int c = 0; c < kRequiredProductColumns; ++c)
    if (idx[c] < 0) missing += (missing.empty() ? "" : ", ") + std::string(kProductHeaders[c]);
  if (!missing.empty())
    return refused(std::move(plan), Refusal::Columns,
                   "The header line lacks the column" +
                       std::string(missing.find(',') == std::string::npos ? " " : "s ") + missing +
                       ". Start from \"Get Import Template\".");

  // Built once per import: a look-up per line, never a scan.
  auto categories = live_names(s, Table::Categories);
  if (!categories.ok()) return categories.status();
  auto products = live_name_ids(s, Table::Products);
  if (!products.ok()) return products.status();
  std::vector<std::string> known;
  std::unordered_map<std::string, std::optional<std::string>> suggestions;

  // A deque: a growing vector would move every group each time it grows.
  std::deque<Group> groups;
  // Lines group by name and, where the file numbers its products (the
  // export does), by number too: two products of one name stay apart.
  std::unordered_map<std::string, size_t> by_key;
  std::unordered_map<std::string, size_t> groups_of_name;
  std::string key;
  std::unordered_set<std::string> tainted;  // names seen on lines that could not be read
  std::int64_t unreadable_lines = 0;
  Fields f;
  const auto total = static_cast<std::int64_t>(text.size());
  std::int64_t line_count = 0;
  for (;;) {
    if ((++line_count & 255) == 0) set_progress(progress, static_cast<std::int64_t>(reader.offset()), total);
    bool more = next_line(reader, f, plan, [&](const Fields& read) {
      if (read.size() > static_cast<size_t>(idx[kName])) tainted.insert(trimmed(read[static_cast<size_t>(idx[kName])]));
      ++unreadable_lines;
    });
    if (!more) break;
    const long long line = reader.record_line();
    LineReader cells(f, idx, line, plan.problems);
    const std::string_view name = cells.view(kName);
    if (name.empty()) {
      cells.fail(kName, "the name is empty");
      ++unreadable_lines;
      continue;
    }
    // A line the export wrote carries its product's number; its empty number
    // cells stand for numbers stored empty (null).
    const std::string_view number = cells.view(kProductNo);
    const bool exported = !number.empty();
    key.assign(name);
    if (exported) {
      key.push_back('\0');  // never in a text file's cell
      key.append(number);
    }
    auto [at, fresh] = by_key.emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    Group& g = groups[at->second];
    ++g.lines;
    if (fresh) {
      g.entry.name = name;
      g.entry.first_line = line;
      g.entry.description = cells.text(kDescription);
      // Without numbers a name has one group only.
      if (idx[kProductNo] >= 0) g.entry.occurrence = groups_of_name[g.entry.name]++;
      auto stored = products.value().find(g.entry.name);
      g.entry.exists = stored != products.value().end() && g.entry.occurrence < stored->second.size();
      std::string category = cells.text(kCategory);
      if (!category.empty() && !categories.value().count(category)) {
        auto hint = suggestions.find(category);
        if (hint == suggestions.end()) {
          if (known.empty())
            for (auto& [k, id] : categories.value()) known.push_back(k);
          hint = suggestions.emplace(category, menutext::nearest_name(category, known)).first;
        }
        cells.fail(kCategory, "category '" + category + "' does not exist" +
                                  (hint->second ? " \xE2\x80\x94 did you mean '" + *hint->second + "'?" : ""));
      }
      g.entry.category = category;
      if (auto c = categories.value().find(category); !category.empty() && c != categories.value().end())
        g.entry.category_id = c->second;
      std::string type = lower_ascii(cells.text(kType));
      if (type.empty()) {
        g.type = menutext::read_flag(cells.view(kIsVeg)).value_or(false) || lower_ascii(cells.text(kIsVeg)) == "veg"
                     ? "veg"
                     : "non-veg";
      } else if (type == "veg" || type == "semi-veg" || type == "non-veg") {
        g.type = type;
      } else {
        cells.fail(kType, "type '" + cells.text(kType) + "' is not veg, semi-veg or non-veg");
      }
      g.hsn = cells.text(kHsn);
      const auto empty_rate = exported ? LineReader::Empty::Null : LineReader::Empty::Zero;
      g.cgst = cells.amount(kCgst, empty_rate, true);
      g.sgst = cells.amount(kSgst, empty_rate, true);
      g.igst = cells.amount(kIgst, empty_rate, true);
      g.service_charge = cells.amount(kServiceCharge, empty_rate, false);
    }
    // A line without size, price and discount names the product only: a
    // product with no options exports that way, with no add-on cell either,
    // which tells it from an option whose cells are all empty.
    const bool option_cells =
        !(cells.view(kSize).empty() && cells.view(kPrice).empty() && cells.view(kDiscount).empty());
    if (option_cells || (exported && !cells.view(kAddOn).empty())) {
      Option o;
      o.title = cells.text(kSize);
      o.description = cells.text(kOptionDescription);
      // A price left out by hand is a problem, never a silent 0; the
      // export leaves it empty only for a price stored empty.
      o.price = cells.amount(kPrice, exported ? LineReader::Empty::Null : LineReader::Empty::Problem, false);
      o.discount = cells.amount(kDiscount, exported ? LineReader::Empty::Null : LineReader::Empty::Zero, false);
      std::string_view addon = cells.view(kAddOn);
      if (!addon.empty()) {
        auto flag = menutext::read_flag(addon);
        if (!flag) cells.fail(kAddOn, "add-on '" + std::string(addon) + "' is not yes or no");
        o.optional = flag.value_or(false);
      }
      g.items.push_back(std::move(o));
    }
    if (keep_lines) {
      auto& kept = g.entry.lines.emplace_back();
      for (int c = 0; c < kRequiredProductColumns; ++c) kept.push_back(f[static_cast<size_t>(idx[c])]);
    }
    if (cells.failed()) g.bad = true;
    else if (!g.first_good_line) g.first_good_line = line;
  }
  plan.skipped = unreadable_lines;
  plan.products.reserve(groups.size());
  for (auto& g : groups) {
    if (g.bad || tainted.count(g.entry.name)) {
      plan.skipped += g.lines;
      // Said once, so that lines which look right are not skipped unexplained.
      if (g.first_good_line)
        plan.problems.push_back({g.first_good_line, "",
                                 line_text(g.first_good_line) + "'" + g.entry.name +
                                     "' is not imported: another of its lines has a problem"});
      continue;
    }
    g.entry.data = document(g);
    (g.entry.exists ? plan.updated : plan.created) += 1;
    plan.products.push_back(std::move(g.entry));
  }
  std::stable_sort(plan.problems.begin(), plan.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  set_progress(progress, total, total);
  return plan;
}

// ---- export ------------------------------------------------------------------------------

// A product's rate or charge: empty when stored as null (the import reads
// it back so on the export's lines), 0 when missing.
std::string rate_cell(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it != doc.end() && it->is_null()) return {};
  return menutext::number_text((it != doc.end() && it->is_number()) ? it->get<double>() : 0.0);
}

std::string amount_cell(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_number()) return {};  // null: the cell stays empty
  return menutext::number_text(it->get<double>());
}

std::string text_of(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  return (it != doc.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

void end_row(std::string& out) { out += "\r\n"; }

}  // namespace

Result<Plan> preview(db::Database& db, Kind kind, std::string bytes, std::string file_name, Progress* progress,
                     bool keep_lines) {
  Plan plan;
  plan.kind = kind;
  plan.file_name = std::move(file_name);
  set_progress(progress, 0, static_cast<std::int64_t>(bytes.size()));
  auto decoded = menutext::decode(std::move(bytes));
  if (decoded.binary)
    return refused(std::move(plan), Refusal::NotText,
                   "This is not a CSV text file (it holds binary data). In the spreadsheet, use \"Save As\" and "
                   "choose \"CSV UTF-8\".");
  plan.from_1252 = decoded.from_1252;
  auto session = db.session();
  if (!session.ok()) return session.status();
  return kind == Kind::Categories
             ? preview_categories(session.value(), std::move(plan), decoded.text, progress)
             : preview_products(session.value(), std::move(plan), decoded.text, progress, keep_lines);
}

Result<Stored> commit(db::Database& db, const Plan& plan, Progress* progress, Step* failed_at) {
  auto at = [&](Step step) {
    if (failed_at) *failed_at = step;
  };
  at(Step::Begin);
  if (plan.refused) return Status::Error("This file cannot be imported; nothing was stored.");
  auto session = db.session();
  if (!session.ok()) return session.status();
  db::Session& s = session.value();
  Stored stored;
  const std::string now = timetext::now_local_text();
  const auto total =
      static_cast<std::int64_t>(plan.kind == Kind::Categories ? plan.categories.size() : plan.products.size());
  set_progress(progress, 0, total);
  Status st = s.transaction([&]() -> Status {
    at(Step::Lookup);
    if (plan.kind == Kind::Categories) {
      auto names = live_names(s, Table::Categories);
      if (!names.ok()) return names.status();
      std::vector<records::NewCategory> fresh;
      for (auto& [name, description] : plan.categories)
        if (!names.value().count(name)) fresh.push_back({name, description});
      stored.created = static_cast<std::int64_t>(fresh.size());
      at(Step::Store);
      Status r = records::insert_categories(s, now, fresh, 100);
      if (r.ok()) at(Step::Commit);
      return r;
    }
    auto categories = live_names(s, Table::Categories);
    if (!categories.ok()) return categories.status();
    auto products = live_name_ids(s, Table::Products);
    if (!products.ok()) return products.status();
    at(Step::Store);
    // New products go in many to a statement: one statement each, with its
    // log line, cost more than storing them. They keep the file's order.
    constexpr size_t kInsertBatch = 100;
    std::vector<records::NewProduct> fresh;
    fresh.reserve(std::min(plan.products.size(), kInsertBatch));
    auto flush = [&]() -> Status {
      Status r = records::insert_products(s, now, fresh, kInsertBatch);
      stored.created += static_cast<std::int64_t>(fresh.size());
      fresh.clear();
      return r;
    };
    std::int64_t done = 0;
    for (size_t entry = 0; entry < plan.products.size(); ++entry) {
      const ProductEntry& p = plan.products[entry];
      if ((++done & 255) == 0) set_progress(progress, done, total);
      auto category_id = static_cast<std::int64_t>(p.category_id);
      if (!p.category.empty()) {
        auto c = categories.value().find(p.category);
        if (c == categories.value().end())
          return Status::Error("The category '" + p.category +
                               "' is no longer in the menu. Nothing was imported; preview the file again.");
        category_id = static_cast<std::int64_t>(c->second);
      }
      auto existing = products.value().find(p.name);
      if (existing == products.value().end() || p.occurrence >= existing->second.size()) {
        if (plan.update_only) {
          stored.skipped.push_back({entry, 0, false, "record not found"});
          continue;
        }
        fresh.push_back({p.name, p.description, category_id, p.data});
        if (fresh.size() == kInsertBatch)
          if (Status r = flush(); !r.ok()) return r;
        continue;
      }
      Id id{existing->second[p.occurrence]};
      auto found = records::live_product_created_and_name(s, id);
      if (!found.ok() || !found.value()) {
        if (plan.update_only) {
          stored.skipped.push_back({entry, id.value, false, found.ok() ? "record not found" : found.message()});
          continue;
        }
        if (!found.ok()) return found.status();
        return Status::Error("A product changed while importing. Nothing was imported.");
      }
      // The stored name stays: the file's matches it, perhaps without its spaces.
      db::Value data = p.data.empty() ? db::Value(nullptr) : db::Value(std::string_view(p.data));
      auto r = records::update_product(s, id, found.value()->created, now, found.value()->name, p.description,
                                       category_id, data);
      if (!r.ok()) {
        // A refused statement is undone alone; the transaction goes on.
        if (plan.update_only) {
          stored.skipped.push_back({entry, id.value, true, r.message()});
          continue;
        }
        return r.status();
      }
      ++stored.updated;
    }
    Status r = flush();
    if (r.ok()) at(Step::Commit);
    return r;
  });
  if (!st.ok()) return st;
  set_progress(progress, total, total);
  return stored;
}

std::string preview_json(const Plan& plan, std::int64_t id) {
  // Enough for any owner to see what is wrong; the rest is counted.
  constexpr size_t kMaxProblems = 500;
  std::string out = "{\"id\":" + std::to_string(id);
  out += plan.kind == Kind::Categories ? ",\"kind\":\"categories\"" : ",\"kind\":\"products\"";
  out += ",\"file\":";
  json::append_string(out, plan.file_name);
  out += plan.from_1252 ? ",\"windows1252\":true" : ",\"windows1252\":false";
  out += plan.refused ? ",\"refused\":true" : ",\"refused\":false";
  out += ",\"created\":" + std::to_string(plan.created);
  out += ",\"updated\":" + std::to_string(plan.updated);
  out += ",\"skipped\":" + std::to_string(plan.skipped);
  out += ",\"blankRows\":" + std::to_string(plan.blank_rows);
  out += ",\"problems\":[";
  for (size_t i = 0; i < plan.problems.size() && i < kMaxProblems; ++i) {
    const Problem& p = plan.problems[i];
    if (i) out.push_back(',');
    out += "{\"line\":" + std::to_string(p.line) + ",\"column\":";
    json::append_string(out, p.column);
    out += ",\"text\":";
    json::append_string(out, p.text);
    out.push_back('}');
  }
  out += "],\"moreProblems\":" +
         std::to_string(plan.problems.size() > kMaxProblems ? plan.problems.size() - kMaxProblems : 0) + "}";
  return out;
}

Result<std::string> export_csv(db::Database& db, Kind kind) {
  auto session = db.session();
  if (!session.ok()) return session.status();
  db::Session& s = session.value();
  std::string out = "\xEF\xBB\xBF";
  if (kind == Kind::Categories) {
    out += "Name,Description";
    end_row(out);
    Status st = records::each_live_category(s, [&](std::string_view name, std::string_view description) {
      menutext::append_cell(out, name);
      out.push_back(',');
      menutext::append_cell(out, description);
      end_row(out);
    });
    if (!st.ok()) return st;
    return out;
  }
  std::unordered_map<std::uint64_t, std::string> category_names;
  Status st = records::each_live_name(s, Table::Categories, [&](std::uint64_t id, std::string_view name) {
    category_names.emplace(id, std::string(name));
  });
  if (!st.ok()) return st;
  for (int c = 0; c < kProductColumns; ++c) {
    if (c) out.push_back(',');
    out += kProductHeaders[c];
  }
  end_row(out);
  std::uint64_t number = 0;
  st = records::each_live_product(s, [&](const records::ProductRow& p) {
    auto doc = nlohmann::json::parse(p.data, nullptr, false);
    if (!doc.is_object()) doc = nlohmann::json::object();
    auto cat = category_names.find(p.category_id);
    std::string type = text_of(doc, "type");
    std::string product[kProductColumns];
    product[kName] = std::string(p.name);
    product[kDescription] = std::string(p.description);
    product[kCategory] = cat == category_names.end() ? std::string() : cat->second;
    product[kIsVeg] = type == "veg" ? "yes" : "no";
    product[kHsn] = text_of(doc, "hsn");
    product[kCgst] = rate_cell(doc, "cgst");
    product[kSgst] = rate_cell(doc, "sgst");
    product[kServiceCharge] = rate_cell(doc, "service_charge");
    product[kType] = type;
    product[kIgst] = rate_cell(doc, "igst");
    product[kProductNo] = std::to_string(++number);
    auto write = [&](const nlohmann::json* item) {
      std::string row[kProductColumns];
      for (int c = 0; c < kProductColumns; ++c) row[c] = product[c];
      if (item) {
        row[kSize] = text_of(*item, "title");
        row[kPrice] = amount_cell(*item, "price");
        row[kDiscount] = amount_cell(*item, "discount");
        auto opt = item->find("optional");
        row[kAddOn] = (opt != item->end() && opt->is_boolean() && opt->get<bool>()) ? "yes" : "no";
        row[kOptionDescription] = text_of(*item, "description");
      }
      for (int c = 0; c < kProductColumns; ++c) {
        if (c) out.push_back(',');
        menutext::append_cell(out, row[c]);
      }
      end_row(out);
    };
    auto items = doc.find("items");
    bool any = false;
    if (items != doc.end() && items->is_array())
      for (auto& item : *items)
        if (item.is_object()) {
          write(&item);
          any = true;
        }
    if (!any) write(nullptr);
  });
  if (!st.ok()) return st;
  return out;
}

}  // namespace pelmora::menu
