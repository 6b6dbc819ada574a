// The printers a restaurant has: what each is called, how it is reached,
// its paper, and what it prints (receipts, the kitchen's tickets, or the
// tickets of some categories). Kept as a sealed settings document, so it
// survives restarts and goes into every backup set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace pelmora::printing {

enum class ConnectionKind { Spooler, Device, Network };
enum class Role { Receipt, KitchenDefault, KitchenSection };

struct Printer {
  std::uint64_t id = 0;
  std::string name;  // the owner's: "Counter", "Bar", "Tandoor"
  ConnectionKind kind = ConnectionKind::Network;
  std::string spooler_name;  // Spooler: the Windows printer's name
  std::string device_path;   // Device: /dev/usb/lp0
  std::string host;          // Network
  int port = 9100;
  int paper_mm = 80;  // 80 or 58
  bool prints_qr = false;
  Role role = Role::Receipt;
  std::vector<std::uint64_t> categories;  // KitchenSection: the category ids it prints

  // Characters across in font A: 48 on 80 mm paper, 32 on 58 mm.
  int columns() const { return paper_mm == 58 ? 32 : 48; }
  // "192.168.1.50:9100", "/dev/usb/lp0", the Windows name.
  std::string where() const;
};

// The document's name in the settings store.
inline constexpr const char* kPrintersDocument = "printers";

// One printer as the page sees it:
// {"id":1,"name":"Bar","connection":{"kind":"network","host":"…","port":9100},
//  "paperWidth":"80mm","columns":48,"printsQr":false,"role":"section","categories":[3,7]}
// with connection kinds "spooler" ({"printerName"}), "device" ({"path"}) and
// "network"; roles "receipt", "kitchen" and "section".
std::string printer_json(const Printer& p);
std::string printers_json(const std::vector<Printer>& list);

// Reads a list in that form. A printer without an id (or 0) is new. Fails
// with a text the owner understands on the first thing that is not right:
// a missing name or address, a port out of range, two printers of one name,
// two receipt or default kitchen printers, a category in two sections.
Result<std::vector<Printer>> parse_printers(const std::string& json_text);

// The stored document: {"nextId":n,"printers":[…]}.
struct PrinterBook {
  std::vector<Printer> printers;
  std::uint64_t next_id = 1;
};
std::string book_json(const PrinterBook& book);
Result<PrinterBook> parse_book(const std::string& json_text);

}  // namespace pelmora::printing
