// Carrying bytes to a printer that is not behind the spooler: a raw TCP
// connection (port 9100 and the like) and a printer device file. Both give
// up after a time limit instead of blocking, so a printer that is off or
// hangs never holds the thread for long, and both say what went wrong in a
// form the print queue can put into words for the cashier.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::platform {

struct PrinterIoError {
  enum class Kind {
    None,
    UnknownHost,   // the name does not resolve
    NoAnswer,      // refused, unreachable or not answering within the connect limit
    NotConnected,  // a device path with nothing behind it (unplugged)
    NoPermission,  // the device is there but may not be opened
    PaperOut,      // the printer itself says so
    Stalled,       // connected, but it took no byte within the write limit
    Broken,        // the connection or device failed part-way
    Stopped,       // the caller asked to stop
  };
  Kind kind = Kind::None;
  std::string detail;  // the system's own text, for the log
};

struct PrinterIoLimits {
  std::chrono::milliseconds connect{3000};
  // Longest wait for the printer to take more bytes.
  std::chrono::milliseconds write{5000};
};

// Connects to host:port within the connect limit and writes every byte,
// failing when the printer takes nothing for the write limit. True only
// when every byte was handed to the system and the connection was closed in
// order. `stop` is looked at while waiting.
bool send_to_network_printer(const std::string& host, int port, std::string_view bytes, const PrinterIoLimits& limits,
                             const std::atomic<bool>& stop, PrinterIoError* error);

// Opens an existing device (no creation, no truncation) without waiting for
// it and writes every byte, with the same write limit. A path with nothing
// behind it (a FIFO with no reader, an unplugged printer) fails at once.
bool send_to_printer_device(const std::string& path, std::string_view bytes, const PrinterIoLimits& limits,
                            const std::atomic<bool>& stop, PrinterIoError* error);

// The printer device files there are (/dev/usb/lp0, ...), sorted; none on
// systems without them.
std::vector<std::string> printer_devices();

}  // namespace pelmora::platform
