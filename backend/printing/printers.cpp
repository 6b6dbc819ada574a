/*
 * Converts printer entries between the Printer struct and the JSON the page and the store use, and
 * checks a list as a whole. from_json reads one entry, trims its text fields, fills defaults and
 * rejects what is missing or out of range. parse_printers runs it over every entry first, then
 * checks the list for clashing names, ids, roles and categories. parse_book wraps that list with
 * the next id to hand out and keeps that id above every id in use. to_json writes the same shape
 * back out and adds the column count.
 */
#include "printing/printers.h"

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace pelmora::printing {

namespace {

using Json = nlohmann::json;

// Reached only for a value no case names, which then reads as "network".
const char* kind_text(ConnectionKind k) {
  switch (k) {
    case ConnectionKind::Spooler: return "spooler";
    case ConnectionKind::Device: return "device";
    case ConnectionKind::Network: return "network";
  }
  return "network";
}

// As with kind_text, a value outside the switch reads as "receipt".
const char* role_text(Role r) {
  switch (r) {
    case Role::Receipt: return "receipt";
    case Role::KitchenDefault: return "kitchen";
    case Role::KitchenSection: return "section";
  }
  return "receipt";
}

// Only the fields of the printer's own connection kind are written, and any paper width other than
// 58 is written as "80mm".
Json to_json(const Printer& p) {
  Json c = {{"kind", kind_text(p.kind)}};
  switch (p.kind) {
    case ConnectionKind::Spooler: c["printerName"] = p.spooler_name; break;
    case ConnectionKind::Device: c["path"] = p.device_path; break;
    case ConnectionKind::Network:
      c["host"] = p.host;
      c["port"] = p.port;
      break;
  }
  Json j = {{"id", p.id},
            {"name", p.name},
            {"connection", c},
            {"paperWidth", p.paper_mm == 58 ? "58mm" : "80mm"},
            {"columns", p.columns()},
            {"printsQr", p.prints_qr},
            {"role", role_text(p.role)},
            {"categories", p.categories}};
  return j;
}

// A missing key, a non-string value or one that is all white space gives an empty string, so
// callers test only for empty; "  Bar \n" gives "Bar".
std::string text_of(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  std::string s = it->get<std::string>();
  const char* ws = " \t\r\n";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// What the owner is told about one printer: "The printer "Bar" ...", or for
// a printer not yet named, its place in the list.
std::string who(const Printer& p, size_t index) {
  return p.name.empty() ? "Printer " + std::to_string(index + 1) : "The printer \"" + p.name + "\"";
}

// `index` is the zero-based place in the list, shown to the owner one-based. An id that is absent,
// zero, negative or not a number leaves p.id at 0.
Result<Printer> from_json(const Json& j, size_t index) {
  if (!j.is_object()) return Status::Error("Printer " + std::to_string(index + 1) + " is not a printer entry.");
  Printer p;
  if (auto id = j.find("id"); id != j.end() && id->is_number_unsigned()) p.id = id->get<std::uint64_t>();
  else if (id != j.end() && id->is_number_integer() && id->get<std::int64_t>() > 0)
    p.id = static_cast<std::uint64_t>(id->get<std::int64_t>());
  p.name = text_of(j, "name");
  if (p.name.empty()) return Status::Error("Printer " + std::to_string(index + 1) + " needs a name.");
  // The limit counts bytes of the trimmed name, not letters.
  if (p.name.size() > 60) return Status::Error(who(p, index) + " has a name longer than 60 characters.");

  // A missing or non-object connection becomes empty, so it fails below with the connection
  // message.
  Json c = j.value("connection", Json::object());
  if (!c.is_object()) c = Json::object();
  std::string kind = text_of(c, "kind");
  if (kind == "spooler") {
    p.kind = ConnectionKind::Spooler;
    p.spooler_name = text_of(c, "printerName");
    if (p.spooler_name.empty()) return Status::Error(who(p, index) + " needs the Windows printer it prints on.");
  } else if (kind == "device") {
    p.kind = ConnectionKind::Device;
    p.device_path = text_of(c, "path");
    if (p.device_path.empty()) return Status::Error(who(p, index) + " needs the device it is plugged in as.");
  } else if (kind == "network") {
    p.kind = ConnectionKind::Network;
    p.host = text_of(c, "host");
    if (p.host.empty()) return Status::Error(who(p, index) + " needs its network address (such as 192.168.1.50).");
    // An absent or null port keeps the port the Printer starts with.
    auto port = c.find("port");
    if (port != c.end() && !port->is_null()) {
      // The integer test comes first, so a fractional or text port is rejected rather than
      // converted; 0 and 65536 fail the range.
      if (!port->is_number_integer() || port->get<std::int64_t>() < 1 || port->get<std::int64_t>() > 65535)
        return Status::Error(who(p, index) + " needs a port from 1 to 65535 (usually 9100).");
      p.port = static_cast<int>(port->get<std::int64_t>());
    }
  } else {
    return Status::Error(who(p, index) + " needs a connection: Windows printer, USB device or network.");
  }

  // No paper width means 80 mm.
  std::string paper = text_of(j, "paperWidth");
  if (paper.empty() || paper == "80mm") p.paper_mm = 80;
  else if (paper == "58mm") p.paper_mm = 58;
  else return Status::Error(who(p, index) + " needs a paper width of 80 mm or 58 mm.");
  if (auto qr = j.find("printsQr"); qr != j.end() && qr->is_boolean()) p.prints_qr = qr->get<bool>();

  std::string role = text_of(j, "role");
  if (role.empty() || role == "receipt") p.role = Role::Receipt;
  else if (role == "kitchen") p.role = Role::KitchenDefault;
  else if (role == "section") p.role = Role::KitchenSection;
  else return Status::Error(who(p, index) + " needs a role: receipts, kitchen or a kitchen section.");
  // Categories are read only for a kitchen section; other roles keep none even if the entry lists
  // some. [3, -1] fails on -1.
  if (p.role == Role::KitchenSection) {
    auto cats = j.find("categories");
    if (cats != j.end() && cats->is_array()) {
      for (const Json& c2 : *cats) {
        if (!c2.is_number_integer() || c2.get<std::int64_t>() < 0)
          return Status::Error(who(p, index) + " has a category that is not a category.");
        p.categories.push_back(static_cast<std::uint64_t>(c2.get<std::int64_t>()));
      }
    }
    if (p.categories.empty()) return Status::Error(who(p, index) + " is a kitchen section: choose its categories.");
  }
  return p;
}

}  // namespace

std::string Printer::where() const {
  switch (kind) {
    case ConnectionKind::Spooler: return spooler_name;
    case ConnectionKind::Device: return device_path;
    case ConnectionKind::Network: return host + ":" + std::to_string(port);
  }
  return {};
}

std::string printer_json(const Printer& p) { return to_json(p).dump(); }

std::string printers_json(const std::vector<Printer>& list) {
  Json a = Json::array();
  for (const auto& p : list) a.push_back(to_json(p));
  return a.dump();
}

// Every entry passes from_json before any check across entries, so an entry's own error is
// reported before a clash between entries.
Result<std::vector<Printer>> parse_printers(const std::string& json_text) {
  Json a = Json::parse(json_text, nullptr, false);
  if (a.is_discarded() || !a.is_array()) return Status::Error("The list of printers could not be read.");
  std::vector<Printer> out;
  std::set<std::string> names;
  std::set<std::uint64_t> ids;
  std::map<std::uint64_t, std::string> category_owner;
  // These point into `out`, which does not grow in the second loop, so they stay valid.
  const Printer* receipt = nullptr;
  const Printer* kitchen = nullptr;
  out.reserve(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    auto p = from_json(a[i], i);
    if (!p.ok()) return p.status();
    out.push_back(std::move(p).value());
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const Printer& p = out[i];
    std::string folded;
    // Names are compared byte by byte in lower case, so "Bar" and "bar" clash.
    for (char ch : p.name) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!names.insert(folded).second) return Status::Error("Two printers are called \"" + p.name + "\".");
    // Id 0 is skipped, so any number of entries without an id may be saved together.
    if (p.id != 0 && !ids.insert(p.id).second) return Status::Error("Two printers have the same number.");
    if (p.role == Role::Receipt) {
      if (receipt)
        return Status::Error("\"" + receipt->name + "\" and \"" + p.name +
                             "\" both print receipts: choose one of them.");
      receipt = &p;
    }
    if (p.role == Role::KitchenDefault) {
      if (kitchen)
        return Status::Error("\"" + kitchen->name + "\" and \"" + p.name +
                             "\" are both the main kitchen printer: choose one of them.");
      kitchen = &p;
    }
    for (auto c : p.categories) {
      // A printer that lists one category twice passes, since the owner found is its own name.
      auto [it, fresh] = category_owner.emplace(c, p.name);
      if (!fresh && it->second != p.name)
        return Status::Error("A category is given to both \"" + it->second + "\" and \"" + p.name +
                             "\": give it to one of them.");
    }
  }
  return out;
}

std::string book_json(const PrinterBook& book) {
  Json a = Json::array();
  for (const auto& p : book.printers) a.push_back(to_json(p));
  return Json{{"nextId", book.next_id}, {"printers", a}}.dump();
}

// A missing "printers" key gives an empty list. The list is dumped and parsed again through
// parse_printers, so stored books get the same checks as saved lists.
Result<PrinterBook> parse_book(const std::string& json_text) {
  Json d = Json::parse(json_text, nullptr, false);
  if (d.is_discarded() || !d.is_object()) return Status::Error("the printers document is not an object");
  PrinterBook book;
  auto list = parse_printers(d.value("printers", Json::array()).dump());
  if (!list.ok()) return list.status();
  book.printers = std::move(list).value();
  // nextId defaults to 1 and is raised past the highest id in use: nextId 2 with ids 3 and 5
  // becomes 6.
  book.next_id = d.value("nextId", std::uint64_t{1});
  for (const auto& p : book.printers)
    if (p.id >= book.next_id) book.next_id = p.id + 1;
  return book;
}

}  // namespace pelmora::printing
