// The restaurant's printers and a queue for each. A ticket (receipt, KOT,
// test page) goes to one printer's queue and prints there in its turn, whole,
// never mixed with another ticket; each printer has a worker of its own, so a
// printer that is off or hangs holds only its own queue. A ticket that cannot
// be printed is kept (stored, so it outlives a restart) with the reason in
// words for the cashier, and retried every few seconds, on Retry, or on
// another printer; it is gone only once printed or discarded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/bridge_types.h"
#include "base/status.h"
#include "platform/log.h"
#include "platform/printer_io.h"
#include "printing/printers.h"

namespace pelmora {

class SealedStore;

namespace printing {

// Carries one ticket's bytes to a printer. True only once every byte was
// written; otherwise `reason` says why for the cashier and `detail` is the
// system's own text for the log.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual bool send(const Printer& printer, std::string_view bytes, const std::atomic<bool>& stop, std::string* reason,
                    std::string* detail) = 0;
};

// The three real paths: raw TCP, the device file, the Windows spooler (the
// raw-print tool, through `spool`).
class SystemTransport : public Transport {
 public:
  using Spool = std::function<Status(const Bytes& data, const std::string& printer_name)>;
  SystemTransport(Spool spool, platform::PrinterIoLimits limits) : spool_(std::move(spool)), limits_(limits) {}
  bool send(const Printer& printer, std::string_view bytes, const std::atomic<bool>& stop, std::string* reason,
            std::string* detail) override;

 private:
  Spool spool_;
  platform::PrinterIoLimits limits_;
};

// The cashier's words for a failure of the device or network path.
std::string failure_reason(const Printer& printer, const platform::PrinterIoError& error);

// The name of the stored document of tickets not yet printed.
inline constexpr const char* kTicketsDocument = "printTickets";

class PrintQueues {
 public:
  struct Options {
    // The Linux printer device of earlier versions, which becomes the first
    // printer there.
    std::string first_device = "/dev/usb/lp0";
    // "windows" or "linux": how the earlier single printer was reached.
    std::string platform = "linux";
    // A printer whose last ticket failed is tried again this often.
    std::chrono::milliseconds retry_every{10000};
    // PrintTicket answers "queued" when the ticket has not printed or failed
    // within this (tickets ahead of it, a slow printer).
    std::chrono::milliseconds answer_within{4000};
  };

  PrintQueues(SealedStore& store, std::unique_ptr<Transport> transport, Options options,
              logging::Log log = logging::Log::standard());
  ~PrintQueues();
  PrintQueues(const PrintQueues&) = delete;
  PrintQueues& operator=(const PrintQueues&) = delete;

  // ---- bound methods ----
  // The printers, as printers.h describes them.
  Result<RawJson> ListPrinters();
  // Replaces the list (new entries get ids) and answers it as stored.
  // Tickets of a removed printer stay, waiting to be moved.
  Result<RawJson> SavePrinters(const RawJson& list);
  // Once, at the first start of this version: the page's single printer
  // choice becomes the first printer, for receipts (the named Windows
  // printer on Windows, the device on Linux). Does nothing once a list was
  // ever stored. Answers the list.
  Result<RawJson> AdoptPrinterChoice(const std::string& windows_printer_name, const std::string& paper_width);
  // The device files a printer can be plugged in as; null when none.
  Result<std::optional<std::vector<std::string>>> ListPrinterDevices();
  // A test page on the printer, in its queue's turn (any tickets waiting
  // there go first). {"state":"printed"} or {"state":"failed","reason":…};
  // a failed test page is not kept.
  Result<RawJson> TestPrinter(const Id& printer);
  // `target` is a printer id, or "receipt" / "kitchen" (the main kitchen
  // printer, else the receipt printer). Answers
  // {"ticket":id,"printer":id,"state":"printed"|"queued"|"waiting","reason":…}:
  // "printed" only once every byte was written.
  Result<RawJson> PrintTicket(const RawJson& target, const std::string& title, const Bytes& bytes);
  // Every ticket not printed yet, oldest first:
  // [{"id","printer","printerName","title","state","reason","createdAt","size"}].
  Result<RawJson> ListWaitingTickets();
  // Tries the ticket's printer again now.
  Status RetryTicket(const Id& ticket);
  // "Print on another printer": the ticket joins that printer's queue.
  Status MoveTicket(const Id& ticket, const Id& printer);
  // Drops a ticket for good (the page asks the cashier first).
  Status DiscardTicket(const Id& ticket);
  // Which printer prints which lines of a kitchen round, given each line's
  // category id: [{"printer":id,"printerName":…,"lines":[0,2]}]; printer 0
  // when none is set up.
  Result<RawJson> RouteKitchenRound(const RawJson& line_categories);

  // For tests: waits until `pred` holds over the ticket list's JSON or the
  // limit passes; true when it held.
  bool wait_until(const std::function<bool(const std::string& waiting_json)>& pred, std::chrono::milliseconds limit);

 private:
  enum class State { Queued, Printing, Waiting };
  struct Ticket {
    std::uint64_t id = 0;
    std::uint64_t printer = 0;
    std::string title;
    std::string bytes;
    State state = State::Queued;
    std::string reason;
    std::int64_t created_s = 0;
    bool keep = true;  // false: a test page, dropped when it fails
  };
  struct Lane {
    std::uint64_t printer = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::condition_variable wake;
    bool failing = false;
    std::string reason;
    std::chrono::steady_clock::time_point retry_at{};
  };
  enum class Outcome { Pending, Printed, Waiting, Failed };

  void load();
  void run_lane(Lane& lane);
  void start_lanes_locked();
  void stop_lane(std::unique_ptr<Lane> lane);
  const Printer* printer_locked(std::uint64_t id) const;
  Lane* lane_locked(std::uint64_t printer);
  std::string tickets_json_locked() const;
  std::string waiting_json_locked() const;
  // Stores the tickets as they are now; writes land in the order of the
  // changes they carry.
  void persist(std::unique_lock<std::mutex>& lock);
  Status store_book_locked(std::unique_lock<std::mutex>& lock);
  // Queues a ticket and waits for its outcome (bounded).
  Result<std::pair<std::uint64_t, Outcome>> submit(std::uint64_t printer, std::string title, std::string bytes,
                                                   bool keep, std::string* reason);

  SealedStore& store_;
  std::unique_ptr<Transport> transport_;
  Options options_;
  logging::Log log_;

  std::mutex mu_;
  std::condition_variable changed_;  // any ticket's state changed
  PrinterBook book_;
  bool book_stored_ = false;
  std::map<std::uint64_t, Ticket> tickets_;  // by id: the order they came in
  std::uint64_t next_ticket_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Lane>> lanes_;
  std::set<std::uint64_t> watched_;                // tickets a PrintTicket call waits on
  std::map<std::uint64_t, Outcome> outcomes_;      // their outcome, once known
  std::map<std::uint64_t, std::string> failures_;  // reasons of dropped test pages
  std::uint64_t change_ = 0;                       // generation of the tickets
  bool closing_ = false;
  int waiting_calls_ = 0;  // PrintTicket and TestPrinter calls waiting for an outcome

  std::mutex persist_mu_;
  std::uint64_t persisted_ = 0;
};

}  // namespace printing
}  // namespace pelmora
