/*
 * Keeps a queue of print tickets for each configured printer, each served by a lane thread of its
 * own. The printer list and the kept tickets are stored through the sealed store, so both are read
 * back by load() at the next start. All shared state is guarded by mu_. A lane marks a ticket
 * Printing, drops the lock to send it through the Transport, then retakes the lock to record
 * success or failure and wake callers through changed_. submit, used by TestPrinter and
 * PrintTicket, adds a ticket, wakes the lane and waits a bounded time for an outcome. A failing
 * printer makes every ticket behind it Waiting with one reason until a send succeeds.
 */
#include "printing/print_queues.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "printing/routing.h"
#include "settings/sealed_store.h"

namespace pelmora::printing {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Kind = platform::PrinterIoError::Kind;

// Opening phrase of the failure messages, e.g. a printer named Bar gives "The Bar printer".
std::string the(const Printer& p) { return "The " + p.name + " printer"; }

// A small page that shows the printer works and how wide its paper is: the
// rule is as long as a line of font A.
std::string test_page(const Printer& p) {
  // Built as raw bytes: each cmd value is appended unchanged, and each text line ends with a
  // newline.
  std::string b;
  auto cmd = [&](std::initializer_list<int> bytes) {
    for (int x : bytes) b += static_cast<char>(x);
  };
  auto line = [&](const std::string& text) { b += text + "\n"; };
  cmd({0x1b, 0x40});
  cmd({0x1b, 0x61, 0x01, 0x1b, 0x45, 0x01, 0x1d, 0x21, 0x11});
  line("Test page");
  cmd({0x1d, 0x21, 0x00, 0x1b, 0x45, 0x00});
  line(p.name);
  line("If you can read this,");
  line("this printer is working.");
  // Example: an 80 mm printer whose columns() is 48 prints "80 mm paper, 48 characters a line:"
  // and then 48 dashes.
  line(std::to_string(p.paper_mm) + " mm paper, " + std::to_string(p.columns()) + " characters a line:");
  line(std::string(static_cast<size_t>(p.columns()), '-'));
  // Five newlines plus line's own leave blank space under the text before the closing command.
  line("\n\n\n\n\n");
  cmd({0x1d, 0x56, 0x01});
  return b;
}

std::string iso_utc(std::int64_t s) {
  std::time_t t = static_cast<std::time_t>(s);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[32];
  // Example: 0 gives "1970-01-01T00:00:00Z". The 20 characters and the NUL fit the 32-byte buffer
  // for any four-digit year.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

// Turns a platform I/O error into a sentence for the user, naming the printer and, where it helps,
// its address from where(). Broken and None fall through to the generic part-way message after the
// switch.
std::string failure_reason(const Printer& p, const platform::PrinterIoError& e) {
  const std::string where = p.where();
  switch (e.kind) {
    case Kind::UnknownHost:
      return the(p) + "'s address " + p.host +
             " is not known on this network. Check the address in Settings > Printers.";
    case Kind::NoAnswer:
      return the(p) + " does not answer at " + where + ". Check that it is switched on and connected.";
    case Kind::NotConnected:
      return the(p) + " is not connected at " + where +
             ". Check that it is switched on and that its USB cable is plugged in.";
    case Kind::NoPermission:
      return "This program may not use the " + p.name + " printer at " + where +
             ". Ask whoever set up this computer to allow it.";
    case Kind::PaperOut: return the(p) + " is out of paper. Put in a new roll, then press Retry.";
    case Kind::Stalled:
      return the(p) + " stopped taking the ticket. Check its paper and cover, and that it is switched on.";
    case Kind::Stopped: return the(p) + " was not reached: the program was closing.";
    case Kind::Broken:
    case Kind::None: break;
  }
  return the(p) + " stopped part-way through the ticket. Check that it is switched on and connected, then press Retry.";
}

bool SystemTransport::send(const Printer& p, std::string_view bytes, const std::atomic<bool>& stop, std::string* reason,
                           std::string* detail) {
  platform::PrinterIoError error;
  bool ok = false;
  switch (p.kind) {
    case ConnectionKind::Network:
      // Network and device sends share limits_ and are given the lane's stop flag.
      ok = platform::send_to_network_printer(p.host, p.port, bytes, limits_, stop, &error);
      break;
    case ConnectionKind::Device:
      ok = platform::send_to_printer_device(p.device_path, bytes, limits_, stop, &error);
      break;
    case ConnectionKind::Spooler: {
      // A spooler send goes through the spool_ callback. With none installed it fails, and "no
      // spooler on this system" becomes the detail.
      Status s = spool_ ? spool_(Bytes(bytes.begin(), bytes.end()), p.spooler_name)
                        : Status::Error("no spooler on this system");
      if (s.ok()) return true;
      *reason = "Windows could not print on the " + p.name + " printer (\"" + p.spooler_name +
                "\"). Check that it is switched on and that the printer chosen in Settings > Printers is right.";
      *detail = s.message();
      return false;
    }
  }
  if (ok) return true;
  *reason = failure_reason(p, error);
  *detail = error.detail;
  // A send ended by the stop flag always reports the detail "stopped", whatever text the platform
  // gave.
  if (error.kind == Kind::Stopped) *detail = "stopped";
  return false;
}

// ---------------------------------------------------------------------------

PrintQueues::PrintQueues(SealedStore& store, std::unique_ptr<Transport> transport, Options options, logging::Log log)
    : store_(store), transport_(std::move(transport)), options_(std::move(options)), log_(std::move(log)) {
  // Loads the stored list and tickets before any lane starts, so each lane thread finds its
  // printer and its stored tickets already in place.
  load();
  std::lock_guard lock(mu_);
  start_lanes_locked();
}

PrintQueues::~PrintQueues() {
  std::map<std::uint64_t, std::unique_ptr<Lane>> lanes;
  {
    std::unique_lock lock(mu_);
    // Calls still waiting for their ticket's outcome answer now ("queued").
    closing_ = true;
    changed_.notify_all();
    // Waits for every submit still inside to leave. Each submit wakes on closing_, returns what it
    // has, and its Leave guard lowers waiting_calls_.
    changed_.wait(lock, [&] { return waiting_calls_ == 0; });
    // Lanes are swapped out under the lock but joined after it is released, because a stopping
    // lane must retake mu_ to see its flag and leave its loop.
    lanes.swap(lanes_);
    for (auto& [id, lane] : lanes) {
      lane->stop = true;
      lane->wake.notify_all();
    }
  }
  for (auto& [id, lane] : lanes)
    if (lane->thread.joinable()) lane->thread.join();
}

void PrintQueues::load() {
  auto printers = store_.ReadJson(kPrintersDocument);
  if (!printers.ok()) {
    log_.out_line("printers: " + printers.message());
  } else if (printers.value().text != "null") {
    auto book = parse_book(printers.value().text);
    if (book.ok()) {
      book_ = std::move(book).value();
      book_stored_ = true;
    } else {
      log_.out_line("printers: " + book.message());
    }
  }
  auto stored = store_.ReadJson(kTicketsDocument);
  if (!stored.ok()) {
    log_.out_line("print tickets: " + stored.message());
    return;
  }
  if (stored.value().text == "null") return;
  // Parsed without exceptions: unreadable text gives a discarded value, which fails is_object and
  // leaves no tickets.
  Json d = Json::parse(stored.value().text, nullptr, false);
  if (!d.is_object()) return;
  // The stored nextId is raised past every ticket read, so new ids never repeat a stored one even
  // when nextId is missing or low. Example: tickets 4 and 9 with nextId 5 give 10.
  next_ticket_ = d.value("nextId", std::uint64_t{1});
  for (const Json& t : d.value("tickets", Json::array())) {
    if (!t.is_object()) continue;
    Ticket k;
    k.id = t.value("id", std::uint64_t{0});
    k.printer = t.value("printer", std::uint64_t{0});
    k.title = t.value("title", std::string());
    k.reason = t.value("reason", std::string());
    k.created_s = t.value("createdAt", std::int64_t{0});
    auto bytes = sealing::base64_decode(t.value("bytes", std::string()));
    // A ticket with id 0 or bytes that do not decode is skipped.
    if (k.id == 0 || !bytes.ok()) continue;
    k.bytes = std::move(bytes).value();
    // A stored reason marks a ticket that had failed: it comes back Waiting. The others come back
    // Queued, and none come back Printing.
    k.state = k.reason.empty() ? State::Queued : State::Waiting;
    if (k.id >= next_ticket_) next_ticket_ = k.id + 1;
    tickets_[k.id] = std::move(k);
  }
}

// Linear search. The pointer is valid only while mu_ is held and book_ is not replaced.
const Printer* PrintQueues::printer_locked(std::uint64_t id) const {
  for (const auto& p : book_.printers)
    if (p.id == id) return &p;
  return nullptr;
}

PrintQueues::Lane* PrintQueues::lane_locked(std::uint64_t printer) {
  auto it = lanes_.find(printer);
  return it == lanes_.end() ? nullptr : it->second.get();
}

// Starts a thread only for a printer that has no lane yet; running lanes are left as they are. The
// thread holds a raw pointer to its Lane, so the destructor and SavePrinters join the thread
// before the Lane is dropped.
void PrintQueues::start_lanes_locked() {
  for (const auto& p : book_.printers) {
    if (lanes_.count(p.id)) continue;
    auto lane = std::make_unique<Lane>();
    lane->printer = p.id;
    Lane* raw = lane.get();
    lanes_[p.id] = std::move(lane);
    raw->thread = std::thread([this, raw] { run_lane(*raw); });
  }
}

void PrintQueues::run_lane(Lane& lane) {
  std::unique_lock lock(mu_);
  while (!lane.stop) {
    Ticket* next = nullptr;
    // Takes the first ticket found for its printer that is not already Printing. Waiting tickets
    // count too, so a retry resends them.
    for (auto& [id, t] : tickets_)
      if (t.printer == lane.printer && t.state != State::Printing) {
        next = &t;
        break;
      }
    if (!next) {
      // Nothing to print: sleeps until submit, a retry, a move, a saved list or closing wakes it,
      // then looks again.
      lane.wake.wait(lock);
      continue;
    }
    // After a failure the lane holds off until retry_at. RetryTicket, SavePrinters and a test page
    // clear failing and wake the lane to try at once.
    if (lane.failing && Clock::now() < lane.retry_at) {
      lane.wake.wait_until(lock, lane.retry_at);
      continue;
    }
    const Printer* found = printer_locked(lane.printer);
    // The printer has left the book, so the lane ends; SavePrinters has already moved it out and
    // joins it.
    if (!found) break;
    // The printer and the bytes are copied because the lock is released during the send.
    Printer printer = *found;
    const std::uint64_t id = next->id;
    next->state = State::Printing;
    std::string bytes = next->bytes;
    changed_.notify_all();
    lock.unlock();
    std::string reason, detail;
    bool printed = transport_->send(printer, bytes, lane.stop, &reason, &detail);
    lock.lock();

    // Looked up again by id rather than through next, since the tickets may have changed while the
    // lock was released.
    auto it = tickets_.find(id);
    if (printed) {
      lane.failing = false;
      lane.reason.clear();
      // The printer works: what was waiting behind this ticket is simply next.
      for (auto& [tid, t] : tickets_)
        if (t.printer == lane.printer && t.state == State::Waiting) {
          t.state = State::Queued;
          t.reason.clear();
        }
      bool kept = it != tickets_.end() && it->second.keep;
      if (it != tickets_.end()) tickets_.erase(it);
      // Only a submit still waiting on this id (listed in watched_) is given an outcome, so
      // outcomes_ holds nothing nobody will collect.
      if (watched_.count(id)) outcomes_[id] = Outcome::Printed;
      ++change_;
      changed_.notify_all();
      // Storing is needed only when a kept ticket left the stored list; a test page was never
      // stored.
      if (kept) persist(lock);
      continue;
    }
    if (it == tickets_.end()) continue;
    if (lane.stop) {
      // Closing: the ticket stays as it was stored, to be printed next time.
      it->second.state = it->second.reason.empty() ? State::Queued : State::Waiting;
      break;
    }
    log_.out_line("printer " + printer.name + " (" + printer.where() + "): " + detail);
    lane.failing = true;
    lane.reason = reason;
    // Example: with retry_every at 30 s, the lane tries again no sooner than 30 s later unless it
    // is woken with failing cleared.
    lane.retry_at = Clock::now() + options_.retry_every;
    // A test page is not kept: it is dropped, and its reason is left in failures_ for submit to
    // return. A kept ticket stays, Waiting with the reason.
    if (!it->second.keep) {
      if (watched_.count(id)) outcomes_[id] = Outcome::Failed;
      failures_[id] = reason;
      tickets_.erase(it);
    } else {
      it->second.state = State::Waiting;
      it->second.reason = reason;
      if (watched_.count(id)) outcomes_[id] = Outcome::Waiting;
    }
    // Everything behind it on this printer waits for the same reason.
    for (auto& [tid, t] : tickets_)
      if (t.printer == lane.printer && t.state != State::Printing) {
        t.state = State::Waiting;
        t.reason = reason;
      }
    ++change_;
    changed_.notify_all();
    persist(lock);
  }
}

std::string PrintQueues::tickets_json_locked() const {
  Json a = Json::array();
  for (const auto& [id, t] : tickets_) {
    // Only kept tickets are stored. The reason is stored only for Waiting ones, which is what load
    // uses to restore their state.
    if (!t.keep) continue;
    a.push_back({{"id", t.id},
                 {"printer", t.printer},
                 {"title", t.title},
                 {"reason", t.state == State::Waiting ? t.reason : std::string()},
                 {"createdAt", t.created_s},
                 {"bytes", sealing::base64_encode(t.bytes)}});
  }
  return Json{{"nextId", next_ticket_}, {"tickets", a}}.dump();
}

void PrintQueues::persist(std::unique_lock<std::mutex>& lock) {
  // The change number and the snapshot are taken under mu_, but the write happens outside it under
  // persist_mu_, so the lanes are not held up by storage. The caller's lock is retaken before
  // returning, so callers must not keep pointers or iterators across this call.
  const std::uint64_t change = ++change_;
  std::string text = tickets_json_locked();
  lock.unlock();
  {
    std::lock_guard p(persist_mu_);
    // A later change may have been stored already; this one is then stale.
    if (change > persisted_) {
      Status s = store_.WriteJson(kTicketsDocument, RawJson{std::move(text)});
      if (!s.ok()) log_.out_line("print tickets not stored: " + s.message());
      persisted_ = change;
    }
  }
  lock.lock();
}

Status PrintQueues::store_book_locked(std::unique_lock<std::mutex>&) {
  std::string text = book_json(book_);
  // Under the lock: two saves of the list land in the order they were made.
  Status s = store_.WriteJson(kPrintersDocument, RawJson{text});
  // Set only after a successful write.
  if (s.ok()) book_stored_ = true;
  return s;
}

Result<RawJson> PrintQueues::ListPrinters() {
  std::lock_guard lock(mu_);
  return RawJson{printers_json(book_.printers)};
}

Result<RawJson> PrintQueues::SavePrinters(const RawJson& list) {
  auto parsed = parse_printers(list.text);
  if (!parsed.ok()) return parsed.status();
  std::vector<std::unique_ptr<Lane>> removed;
  std::string answer;
  {
    std::unique_lock lock(mu_);
    PrinterBook book;
    book.next_id = book_.next_id;
    book.printers = std::move(parsed).value();
    // Printers with id 0 get fresh ids from next_id, and ids brought in are kept with next_id
    // raised past them. Example: next_id 3 with printers 0, 5 and 0 gives ids 3, 5 and 6, and
    // next_id 7.
    for (auto& p : book.printers)
      if (p.id == 0) p.id = book.next_id++;
      else if (p.id >= book.next_id) book.next_id = p.id + 1;
    PrinterBook before = book_;
    book_ = std::move(book);
    // A failed write puts the old book back before any lane is touched, so the list in memory
    // matches the stored one.
    if (Status s = store_book_locked(lock); !s.ok()) {
      book_ = std::move(before);
      return Status::Error("The printers were not saved: " + s.message());
    }
    // Lanes of printers no longer in the book are stopped and moved out. Their tickets stay in
    // tickets_ and are listed as on a printer no longer set up.
    for (auto it = lanes_.begin(); it != lanes_.end();) {
      if (!printer_locked(it->first)) {
        it->second->stop = true;
        it->second->wake.notify_all();
        removed.push_back(std::move(it->second));
        it = lanes_.erase(it);
      } else {
        // A changed address or connection is worth trying at once.
        it->second->failing = false;
        it->second->wake.notify_all();
        ++it;
      }
    }
    start_lanes_locked();
    answer = printers_json(book_.printers);
  }
  // Joined outside the lock, since a stopping lane needs mu_ to leave its loop.
  for (auto& lane : removed)
    if (lane->thread.joinable()) lane->thread.join();
  return RawJson{answer};
}

Result<RawJson> PrintQueues::AdoptPrinterChoice(const std::string& windows_printer_name,
                                                const std::string& paper_width) {
  std::unique_lock lock(mu_);
  // Once any list has been stored, this only returns it.
  if (book_stored_) return RawJson{printers_json(book_.printers)};
  Printer p;
  p.id = book_.next_id++;
  p.name = "Counter";
  p.role = Role::Receipt;
  // Any paper_width other than "58mm" gives 80 mm.
  p.paper_mm = paper_width == "58mm" ? 58 : 80;
  // A platform name starting with "window" uses the named spooler printer; any other uses the
  // first device path found.
  if (options_.platform.rfind("window", 0) == 0) {
    p.kind = ConnectionKind::Spooler;
    p.spooler_name = windows_printer_name;
  } else {
    p.kind = ConnectionKind::Device;
    p.device_path = options_.first_device;
  }
  // Without a chosen Windows printer there is nothing to carry over; the
  // list is stored empty so this happens once.
  if (p.kind == ConnectionKind::Spooler && p.spooler_name.empty()) --book_.next_id;
  else book_.printers.push_back(p);
  if (Status s = store_book_locked(lock); !s.ok()) {
    book_.printers.clear();
    return Status::Error("The printer was not saved: " + s.message());
  }
  start_lanes_locked();
  return RawJson{printers_json(book_.printers)};
}

Result<std::optional<std::vector<std::string>>> PrintQueues::ListPrinterDevices() {
  auto found = platform::printer_devices();
  // An empty device list is answered with no value rather than an empty list.
  if (found.empty()) return std::optional<std::vector<std::string>>();
  return std::optional<std::vector<std::string>>(std::move(found));
}

Result<std::pair<std::uint64_t, PrintQueues::Outcome>> PrintQueues::submit(std::uint64_t printer, std::string title,
                                                                           std::string bytes, bool keep,
                                                                           std::string* reason) {
  std::unique_lock lock(mu_);
  if (closing_) return Status::Error("The program is closing: print again once it has started.");
  // The service is not taken down while a call is inside (it lets go of
  // the lock to store and to wait).
  ++waiting_calls_;
  struct Leave {
    PrintQueues& q;
    ~Leave() {
      --q.waiting_calls_;
      q.changed_.notify_all();
    }
  } leave{*this};
  Lane* lane = lane_locked(printer);
  // A printer id that is not in the book, or that has no lane, is refused before any ticket is
  // made.
  if (!printer_locked(printer) || !lane)
    return Status::Error("That printer is not set up any more. Choose another in Settings > Printers.");
  Ticket t;
  t.id = next_ticket_++;
  t.printer = printer;
  t.title = std::move(title);
  t.bytes = std::move(bytes);
  t.keep = keep;
  t.created_s = static_cast<std::int64_t>(std::time(nullptr));
  const std::uint64_t id = t.id;
  if (!keep) {
    // A test page is asked for now: a printer that failed is tried again.
    lane->failing = false;
  } else if (lane->failing) {
    // A kept ticket on a failing printer starts Waiting with the lane's reason, and the call
    // answers at once without waiting.
    t.state = State::Waiting;
    t.reason = lane->reason;
  }
  const bool waiting_now = t.state == State::Waiting;
  tickets_[id] = std::move(t);
  // watched_ tells the lane to record an outcome for this id.
  watched_.insert(id);
  // Kept tickets are stored before the call waits, so an accepted ticket is read back at the next
  // start if it has not printed. persist drops and retakes mu_, so the lane is looked up again
  // below.
  if (keep) persist(lock);
  lane = lane_locked(printer);
  if (lane) lane->wake.notify_all();

  Outcome outcome = Outcome::Pending;
  if (waiting_now) {
    outcome = Outcome::Waiting;
  } else {
    // Waits at most answer_within, or twice that for a test page, for the lane's outcome or for
    // closing. When time runs out the outcome stays Pending.
    changed_.wait_for(lock, keep ? options_.answer_within : options_.answer_within * 2,
                      [&] { return closing_ || outcomes_.count(id) != 0; });
    if (auto o = outcomes_.find(id); o != outcomes_.end()) outcome = o->second;
  }
  watched_.erase(id);
  outcomes_.erase(id);
  // A ticket still Waiting when the wait ends always reports Waiting with its current reason.
  if (auto it = tickets_.find(id); it != tickets_.end() && it->second.state == State::Waiting) {
    outcome = Outcome::Waiting;
    *reason = it->second.reason;
  }
  // A dropped test page's reason comes from failures_ and is removed there, so the map does not
  // grow.
  if (auto f = failures_.find(id); f != failures_.end()) {
    *reason = f->second;
    failures_.erase(f);
  }
  return std::make_pair(id, outcome);
}

Result<RawJson> PrintQueues::TestPrinter(const Id& printer) {
  std::string page;
  {
    std::lock_guard lock(mu_);
    const Printer* p = printer_locked(printer.value);
    if (!p) return Status::Error("That printer is not set up any more. Choose another in Settings > Printers.");
    // The page is built under the lock from the printer's current name and paper, then submitted
    // after the lock is released, since submit takes mu_ itself.
    page = test_page(*p);
  }
  std::string reason;
  auto done = submit(printer.value, "Test page", std::move(page), false, &reason);
  if (!done.ok()) return done.status();
  // Failed and Waiting both read "failed".
  const char* state = done.value().second == Outcome::Printed   ? "printed"
                      : done.value().second == Outcome::Pending ? "queued"
                                                                : "failed";
  return RawJson{Json{{"state", state}, {"reason", reason}}.dump()};
}

Result<RawJson> PrintQueues::PrintTicket(const RawJson& target, const std::string& title, const Bytes& bytes) {
  Json t = Json::parse(target.text, nullptr, false);
  std::uint64_t printer = 0;
  {
    std::lock_guard lock(mu_);
    // A positive integer names a printer by id. A number not in the book is refused later by
    // submit.
    if (t.is_number_integer() && t.get<std::int64_t>() > 0) {
      printer = static_cast<std::uint64_t>(t.get<std::int64_t>());
    } else if (t.is_string() && (t.get<std::string>() == "receipt" || t.get<std::string>() == "kitchen")) {
      const bool kitchen = t.get<std::string>() == "kitchen";
      std::uint64_t receipt = 0, main_kitchen = 0;
      for (const auto& p : book_.printers) {
        if (p.role == Role::Receipt && !receipt) receipt = p.id;
        if (p.role == Role::KitchenDefault && !main_kitchen) main_kitchen = p.id;
      }
      // "kitchen" takes the first KitchenDefault printer, or the first Receipt printer when there
      // is none; "receipt" takes the first Receipt printer. Example: [Receipt 2, KitchenDefault 5]
      // gives 5 for kitchen and 2 for receipt.
      printer = kitchen && main_kitchen ? main_kitchen : receipt;
      if (!printer)
        return Status::Error(kitchen ? "No printer is set up for kitchen tickets. Add one in Settings > Printers."
                                     : "No printer is set up for receipts. Add one in Settings > Printers.");
    } else {
      return Status::Error("PrintTicket: the printer must be a printer's number, \"receipt\" or \"kitchen\"");
    }
  }
  std::string reason;
  // An untitled ticket is named "Ticket". Pending reads "queued", like a ticket still in line.
  auto done = submit(printer, title.empty() ? "Ticket" : title, std::string(bytes.begin(), bytes.end()), true, &reason);
  if (!done.ok()) return done.status();
  const char* state = done.value().second == Outcome::Printed   ? "printed"
                      : done.value().second == Outcome::Waiting ? "waiting"
                                                                : "queued";
  return RawJson{
      Json{{"ticket", done.value().first}, {"printer", printer}, {"state", state}, {"reason", reason}}.dump()};
}

Result<RawJson> PrintQueues::ListWaitingTickets() {
  std::lock_guard lock(mu_);
  return RawJson{waiting_json_locked()};
}

std::string PrintQueues::waiting_json_locked() const {
  Json a = Json::array();
  for (const auto& [id, t] : tickets_) {
    if (!t.keep) continue;
    const Printer* p = printer_locked(t.printer);
    std::string reason = t.state == State::Waiting ? t.reason : std::string();
    // A ticket whose printer left the book is always shown waiting with this reason, whatever its
    // state.
    if (!p) reason = "The printer of this ticket is no longer set up. Print it on another printer.";
    a.push_back({{"id", t.id},
                 {"printer", t.printer},
                 {"printerName", p ? p->name : std::string()},
                 {"title", t.title},
                 {"state", !p                           ? "waiting"
                           : t.state == State::Printing ? "printing"
                           : t.state == State::Waiting  ? "waiting"
                                                        : "queued"},
                 {"reason", reason},
                 {"createdAt", iso_utc(t.created_s)},
                 {"size", t.bytes.size()}});
  }
  return a.dump();
}

Status PrintQueues::RetryTicket(const Id& ticket) {
  std::lock_guard lock(mu_);
  auto it = tickets_.find(ticket.value);
  if (it == tickets_.end() || !it->second.keep) return Status::Error("This ticket is no longer waiting.");
  Lane* lane = lane_locked(it->second.printer);
  if (!lane) return Status::Error("The printer of this ticket is no longer set up. Print it on another printer.");
  // Only clears the lane's failing flag and wakes it. The lane turns the printer's Waiting tickets
  // back to Queued once a send succeeds.
  lane->failing = false;
  lane->wake.notify_all();
  return Status::Ok();
}

Status PrintQueues::MoveTicket(const Id& ticket, const Id& printer) {
  std::unique_lock lock(mu_);
  auto it = tickets_.find(ticket.value);
  if (it == tickets_.end() || !it->second.keep) return Status::Error("This ticket is no longer waiting.");
  if (it->second.state == State::Printing) return Status::Error("This ticket is printing right now.");
  Lane* lane = lane_locked(printer.value);
  if (!printer_locked(printer.value) || !lane)
    return Status::Error("That printer is not set up any more. Choose another in Settings > Printers.");
  it->second.printer = printer.value;
  // The moved ticket takes on the new printer's state: Waiting with its reason when that lane is
  // failing, otherwise Queued.
  it->second.state = lane->failing ? State::Waiting : State::Queued;
  it->second.reason = lane->failing ? lane->reason : std::string();
  persist(lock);
  // persist released mu_ briefly, so the lane is looked up again before it is woken.
  if ((lane = lane_locked(printer.value))) lane->wake.notify_all();
  changed_.notify_all();
  return Status::Ok();
}

Status PrintQueues::DiscardTicket(const Id& ticket) {
  std::unique_lock lock(mu_);
  auto it = tickets_.find(ticket.value);
  // An unknown ticket or a test page is discarded quietly, so discarding twice is not an error.
  if (it == tickets_.end() || !it->second.keep) return Status::Ok();
  if (it->second.state == State::Printing) return Status::Error("This ticket is printing right now.");
  tickets_.erase(it);
  persist(lock);
  changed_.notify_all();
  return Status::Ok();
}

Result<RawJson> PrintQueues::RouteKitchenRound(const RawJson& line_categories) {
  Json a = Json::parse(line_categories.text, nullptr, false);
  if (!a.is_array()) return Status::Error("RouteKitchenRound: a list of category ids is needed");
  std::vector<std::uint64_t> cats;
  for (const Json& c : a)
    cats.push_back(c.is_number_integer() && c.get<std::int64_t>() > 0 ? c.get<std::uint64_t>() : 0);
  std::lock_guard lock(mu_);
  Json out = Json::array();
  for (const auto& t : route_round(cats, book_.printers)) {
    const Printer* p = printer_locked(t.printer_id);
    out.push_back({{"printer", t.printer_id}, {"printerName", p ? p->name : std::string()}, {"lines", t.lines}});
  }
  return RawJson{out.dump()};
}

bool PrintQueues::wait_until(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // pred is checked against the waiting-ticket JSON at each notification of changed_, up to limit;
  // the result tells whether it held in time.
  return changed_.wait_for(lock, limit, [&] { return pred(waiting_json_locked()); });
}

}  // namespace pelmora::printing
