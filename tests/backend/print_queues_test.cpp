// The restaurant's printers and their queues: printer records that survive a
// restart, the kitchen round's routing, and tickets carried to real
// endpoints (a TCP listener on 127.0.0.1 as a network printer, a FIFO as a
// printer device) that print whole and in order, wait with the cashier's
// reason when the printer is not there, and print once when it is back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/paths.h"
#include "printing/print_queues.h"
#include "printing/routing.h"
#include "settings/sealed_store.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::printing;
using namespace pelmora::testing;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

// A network printer: a listener on 127.0.0.1 that keeps every byte of every
// connection, one job per connection. It can be bound before it listens (a
// connection is then refused, as by a printer that is off), and it can take
// connections without ever reading them (a printer that hangs).
class TcpPrinter {
 public:
  explicit TcpPrinter(bool listen_now = true, bool reads = true) : reads_(reads) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!reads) {
      // Small buffers, so a large ticket cannot disappear into them.
      int small = 4096;
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listen_now) listen();
  }
  ~TcpPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }

  void listen() {
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }

  // Waits until `count` jobs have ended (the sender closed its side).
  std::vector<std::string> wait_for_jobs(size_t count, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return jobs_.size() >= count; });
    return jobs_;
  }
  std::vector<std::string> jobs() {
    std::lock_guard lock(mu_);
    return jobs_;
  }
  // Waits until a connection has been taken (for a printer that never reads).
  bool wait_for_connection(std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return connections_ > 0; });
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      {
        std::lock_guard lock(mu_);
        ++connections_;
      }
      cv_.notify_all();
      if (!reads_) {
        held_.push_back(c);
        continue;
      }
      std::string job;
      char buf[65536];
      for (;;) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 50) == 0) {
          if (stop_) break;
          continue;
        }
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        job.append(buf, static_cast<size_t>(n));
      }
      ::close(c);
      std::lock_guard lock(mu_);
      jobs_.push_back(job);
      cv_.notify_all();
    }
  }

  bool reads_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> held_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> jobs_;
  int connections_ = 0;
};

// A printer device: a FIFO whose reader keeps every byte. Opened for reading
// and writing, so the writers' open and close never look like the end.
class FifoPrinter {
 public:
  explicit FifoPrinter(std::string path, bool reader = true) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    if (!reader) return;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    thread_ = std::thread([this] {
      char buf[65536];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard lock(mu_);
        data_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
    });
  }
  ~FifoPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string wait_for(size_t bytes, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return data_.size() >= bytes; });
    return data_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string data_;
};

Json network(const std::string& name, int port, const std::string& role = "receipt", std::vector<int> categories = {}) {
  return {{"name", name},
          {"connection", {{"kind", "network"}, {"host", "127.0.0.1"}, {"port", port}}},
          {"role", role},
          {"categories", categories}};
}

Json device(const std::string& name, const std::string& path, const std::string& role = "receipt") {
  return {{"name", name}, {"connection", {{"kind", "device"}, {"path", path}}}, {"role", role}};
}

Json with(Json j, const std::string& key, const Json& value) {
  j[key] = value;
  return j;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A ticket whose bytes show where they came from: text, then a tail of
// every byte value.
std::string ticket_text(const std::string& title, size_t tail = 256) {
  std::string s = "\x1b@" + title + "\n";
  for (size_t i = 0; i < tail; ++i) s += static_cast<char>(i & 0xff);
  return s;
}

// The settings store and a queue service over it, which a test can end and
// start again on the same data (a restart).
struct Rig {
  TempDir dir;
  LogLines log;
  std::unique_ptr<SealedStore> store;
  std::unique_ptr<PrintQueues> queues;
  PrintQueues::Options options;
  platform::PrinterIoLimits limits;

  Rig() {
    options.retry_every = 1h;  // only Retry tries again, unless a test says otherwise
    options.answer_within = 15s;
    limits.connect = 2s;
    limits.write = 2s;
    start();
  }
  void start() {
    store = std::make_unique<SealedStore>(dir.path(), dir.file("cache"), kKey, log.log());
    queues =
        std::make_unique<PrintQueues>(*store, std::make_unique<SystemTransport>(nullptr, limits), options, log.log());
  }
  void restart() {
    queues.reset();
    store.reset();
    start();
  }
  Json save(const Json& list) {
    auto saved = queues->SavePrinters(RawJson{list.dump()});
    EXPECT_TRUE(saved.ok()) << saved.message();
    return saved.ok() ? Json::parse(saved.value().text) : Json::array();
  }
  Json print(const Json& target, const std::string& title, const std::string& bytes) {
    auto r = queues->PrintTicket(RawJson{target.dump()}, title, bytes_of(bytes));
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? Json::parse(r.value().text) : Json::object();
  }
  Json waiting() { return Json::parse(queues->ListWaitingTickets().value().text); }
  // Waits for the list of tickets to satisfy `pred`.
  bool wait(const std::function<bool(const Json&)>& pred, std::chrono::milliseconds limit = 20s) {
    return queues->wait_until([&](const std::string& text) { return pred(Json::parse(text)); }, limit);
  }
};

std::uint64_t id_of(const Json& printers, const std::string& name) {
  for (const auto& p : printers)
    if (p["name"] == name) return p["id"].get<std::uint64_t>();
  ADD_FAILURE() << "no printer " << name;
  return 0;
}

}  // namespace

// ---- printer records ---------------------------------------------------------

TEST(PrinterRecords, SavedPrintersGetIdsAndColumnsAndSurviveARestart) {
  Rig rig;
  Json list = Json::array({network("Counter", 9100),
                           {{"name", "Bar"},
                            {"connection", {{"kind", "network"}, {"host", "192.168.1.50"}}},
                            {"paperWidth", "58mm"},
                            {"printsQr", true},
                            {"role", "kitchen"}},
                           {{"name", "Tandoor"},
                            {"connection", {{"kind", "spooler"}, {"printerName", "TM-T82 Kitchen"}}},
                            {"role", "section"},
                            {"categories", {3, 7}}}});
  Json saved = rig.save(list);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_NE(saved[0]["id"], saved[1]["id"]);
  EXPECT_NE(saved[1]["id"], saved[2]["id"]);
  EXPECT_EQ(saved[0]["columns"], 48);
  EXPECT_EQ(saved[1]["columns"], 32);
  EXPECT_EQ(saved[1]["connection"]["port"], 9100) << "the raw port is the default";
  EXPECT_EQ(saved[1]["printsQr"], true);
  EXPECT_EQ(saved[2]["categories"], Json::array({3, 7}));
  EXPECT_EQ(saved[2]["connection"]["printerName"], "TM-T82 Kitchen");

  rig.restart();
  EXPECT_EQ(Json::parse(rig.queues->ListPrinters().value().text), saved);

  // Saving the list again keeps the ids; a new entry gets one never used.
  Json again = saved;
  again.erase(0);
  again.push_back(device("Counter 2", "/dev/usb/lp1"));
  Json resaved = rig.save(again);
  EXPECT_EQ(resaved[0]["id"], saved[1]["id"]);
  for (const auto& old : saved) EXPECT_NE(resaved[2]["id"], old["id"]);
}

TEST(PrinterRecords, AListThatIsNotRightIsRefusedWithWhatToFix) {
  struct Case {
    Json list;
    std::string error;
  };
  const Case cases[] = {
      {Json::array({network("", 9100)}), "Printer 1 needs a name."},
      {Json::array({{{"name", "Bar"}, {"connection", {{"kind", "network"}, {"host", " "}}}}}),
       "The printer \"Bar\" needs its network address (such as 192.168.1.50)."},
      {Json::array({network("Bar", 70000)}), "The printer \"Bar\" needs a port from 1 to 65535 (usually 9100)."},
      {Json::array({network("Bar", 9100), network("bar", 9101, "kitchen")}), "Two printers are called \"bar\"."},
      {Json::array({network("Counter", 9100), network("Bar", 9101)}),
       "\"Counter\" and \"Bar\" both print receipts: choose one of them."},
      {Json::array({network("Bar", 9100, "section", {4}), network("Grill", 9101, "section", {5, 4})}),
       "A category is given to both \"Bar\" and \"Grill\": give it to one of them."},
      {Json::array({network("Bar", 9100, "section")}),
       "The printer \"Bar\" is a kitchen section: choose its categories."},
      {Json::array({{{"name", "Bar"}, {"connection", {{"kind", "device"}}}}}),
       "The printer \"Bar\" needs the device it is plugged in as."},
      {Json::array({{{"name", "Bar"}, {"connection", {{"kind", "fax"}}}}}),
       "The printer \"Bar\" needs a connection: Windows printer, USB device or network."},
  };
  Rig rig;
  Json kept = rig.save(Json::array({network("Counter", 9100)}));
  for (const auto& c : cases) {
    auto r = rig.queues->SavePrinters(RawJson{c.list.dump()});
    ASSERT_FALSE(r.ok()) << c.list.dump();
    EXPECT_EQ(r.message(), c.error);
  }
  EXPECT_EQ(Json::parse(rig.queues->ListPrinters().value().text), kept) << "a refused list changes nothing";
}

TEST(PrinterRecords, TheEarlierSinglePrinterBecomesTheReceiptPrinterOnce) {
  {
    Rig rig;  // Linux: the fixed device of earlier versions
    rig.options.first_device = rig.dir.file("lp0");
    rig.restart();
    Json first = Json::parse(rig.queues->AdoptPrinterChoice("", "58mm").value().text);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["role"], "receipt");
    EXPECT_EQ(first[0]["connection"], Json({{"kind", "device"}, {"path", rig.dir.file("lp0")}}));
    EXPECT_EQ(first[0]["columns"], 32);
    rig.restart();
    EXPECT_EQ(Json::parse(rig.queues->AdoptPrinterChoice("", "80mm").value().text), first) << "only once";
  }
  {
    Rig rig;
    rig.options.platform = "windows";
    rig.restart();
    Json first = Json::parse(rig.queues->AdoptPrinterChoice("EPSON TM-T82", "").value().text);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["connection"], Json({{"kind", "spooler"}, {"printerName", "EPSON TM-T82"}}));
    // The owner's own list is never replaced by the old choice.
    Json own = rig.save(Json::array({network("Bar", 9100)}));
    EXPECT_EQ(Json::parse(rig.queues->AdoptPrinterChoice("Other", "").value().text), own);
  }
  {
    Rig rig;  // set up by the owner before the page passed its choice
    Json own = rig.save(Json::array());
    EXPECT_EQ(Json::parse(rig.queues->AdoptPrinterChoice("", "").value().text), own);
  }
}

// ---- routing -------------------------------------------------------------------

TEST(KitchenRouting, LinesGoToTheirSectionTheRestToTheKitchenOrTheReceiptPrinter) {
  auto printer = [](std::uint64_t id, Role role, std::vector<std::uint64_t> cats = {}) {
    Printer p;
    p.id = id;
    p.name = "P" + std::to_string(id);
    p.role = role;
    p.categories = std::move(cats);
    return p;
  };
  const Printer receipt = printer(1, Role::Receipt), kitchen = printer(2, Role::KitchenDefault),
                bar = printer(3, Role::KitchenSection, {10, 11}), tandoor = printer(4, Role::KitchenSection, {20});
  struct Case {
    const char* what;
    std::vector<Printer> printers;
    std::vector<std::uint64_t> lines;
    std::vector<KitchenTicket> expected;
  };
  const Case cases[] = {
      {"sections and the rest to the kitchen",
       {receipt, kitchen, bar, tandoor},
       {20, 10, 5, 11, 20, 0},
       {{4, {0, 4}}, {3, {1, 3}}, {2, {2, 5}}}},
      {"no main kitchen printer: the rest to the receipt printer", {receipt, bar}, {10, 5}, {{3, {0}}, {1, {1}}}},
      {"no kitchen printer at all: the receipt printer prints the KOT", {receipt}, {10, 5, 20}, {{1, {0, 1, 2}}}},
      {"every line in one section", {receipt, kitchen, bar}, {11, 10}, {{3, {0, 1}}}},
      {"no printer set up", {}, {10}, {{0, {0}}}},
      {"an empty round", {receipt, bar}, {}, {}},
  };
  for (const auto& c : cases) {
    auto got = route_round(c.lines, c.printers);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].printer_id, c.expected[i].printer_id) << c.what << ", ticket " << i;
      EXPECT_EQ(got[i].lines, c.expected[i].lines) << c.what << ", ticket " << i;
    }
  }
}

TEST(KitchenRouting, TheBoundMethodNamesEachTicketsPrinter) {
  Rig rig;
  Json saved = rig.save(Json::array({network("Counter", 9100), network("Bar", 9101, "section", {7})}));
  Json routed = Json::parse(rig.queues->RouteKitchenRound(RawJson{"[7,2,7]"}).value().text);
  EXPECT_EQ(routed, Json::parse(R"([{"printer":)" + std::to_string(id_of(saved, "Bar")) +
                                R"(,"printerName":"Bar","lines":[0,2]},{"printer":)" +
                                std::to_string(id_of(saved, "Counter")) + R"(,"printerName":"Counter","lines":[1]}])"));
}

// ---- tickets --------------------------------------------------------------------

TEST(PrintTicket, TicketsReachTheirPrinterWholeAndInOrder) {
  Rig rig;
  TcpPrinter counter, bar;
  FifoPrinter lp(rig.dir.file("lp0"));
  Json saved =
      rig.save(Json::array({network("Counter", counter.port()), network("Bar", bar.port(), "kitchen"),
                            with(device("Grill", rig.dir.file("lp0"), "section"), "categories", Json::array({9}))}));
  const std::string r1 = ticket_text("Receipt 1", 3000), r2 = ticket_text("Receipt 2"), k1 = ticket_text("KOT 1");
  const std::string g1 = ticket_text("KOT 1 grill", 70000);

  // Several callers at once on one printer: each ticket is one job, whole.
  std::vector<std::thread> callers;
  std::vector<Json> answers(3);
  callers.emplace_back([&] { answers[0] = rig.print("receipt", "Invoice 1", r1); });
  callers.emplace_back([&] { answers[1] = rig.print("kitchen", "KOT 1 - Table 5", k1); });
  callers.emplace_back([&] { answers[2] = rig.print(id_of(saved, "Grill"), "KOT 1 - Table 5", g1); });
  for (auto& t : callers) t.join();
  Json second = rig.print(id_of(saved, "Counter"), "Invoice 2", r2);

  for (const auto& a : answers) EXPECT_EQ(a["state"], "printed") << a.dump();
  EXPECT_EQ(second["state"], "printed");
  EXPECT_EQ(counter.wait_for_jobs(2), (std::vector<std::string>{r1, r2}));
  EXPECT_EQ(bar.wait_for_jobs(1), std::vector<std::string>{k1});
  EXPECT_EQ(lp.wait_for(g1.size()), g1);
  EXPECT_TRUE(rig.waiting().empty());

  auto r = rig.queues->PrintTicket(RawJson{"\"tandoor\""}, "x", bytes_of("x"));
  EXPECT_FALSE(r.ok());
  rig.save(Json::array());
  r = rig.queues->PrintTicket(RawJson{"\"receipt\""}, "x", bytes_of("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "No printer is set up for receipts. Add one in Settings > Printers.");
}

TEST(PrintTicket, APrinterThatIsNotThereKeepsTheTicketUntilRetryPrintsItOnce) {
  Rig rig;
  TcpPrinter bar(/*listen_now=*/false);
  FifoPrinter unplugged(rig.dir.file("lp0"), /*reader=*/false);
  Json saved = rig.save(Json::array({device("Counter", rig.dir.file("lp0")), network("Bar", bar.port(), "kitchen")}));
  const std::string where = "127.0.0.1:" + std::to_string(bar.port());
  const std::string k1 = ticket_text("KOT 12"), k2 = ticket_text("KOT 13");

  Json a = rig.print("kitchen", "KOT 12 – Table 5", k1);
  EXPECT_EQ(a["state"], "waiting");
  EXPECT_EQ(a["reason"],
            "The Bar printer does not answer at " + where + ". Check that it is switched on and connected.");
  Json b = rig.print("kitchen", "KOT 13 – Table 2", k2);
  EXPECT_EQ(b["state"], "waiting") << "a printer known to be off answers at once";
  Json c = rig.print("receipt", "Invoice 7", "receipt");
  EXPECT_EQ(c["state"], "waiting");
  EXPECT_EQ(c["reason"], "The Counter printer is not connected at " + rig.dir.file("lp0") +
                             ". Check that it is switched on and that its USB cable is plugged in.");

  Json listed = rig.waiting();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["title"], "KOT 12 – Table 5");
  EXPECT_EQ(listed[0]["printerName"], "Bar");
  EXPECT_EQ(listed[0]["state"], "waiting");
  EXPECT_EQ(listed[0]["reason"], a["reason"]);
  EXPECT_EQ(listed[1]["title"], "KOT 13 – Table 2");
  EXPECT_EQ(listed[2]["printerName"], "Counter");
  EXPECT_EQ(listed[0]["size"], k1.size());

  bar.listen();
  ASSERT_TRUE(rig.queues->RetryTicket(Id{a["ticket"].get<std::uint64_t>()}).ok());
  ASSERT_TRUE(rig.wait([](const Json& l) { return l.size() == 1; })) << rig.waiting().dump();
  EXPECT_EQ(bar.wait_for_jobs(2), (std::vector<std::string>{k1, k2})) << "in order, each once";
  EXPECT_EQ(rig.waiting()[0]["printerName"], "Counter");

  // A new ticket to a printer that works again prints at once.
  EXPECT_EQ(rig.print("kitchen", "KOT 14", "k3")["state"], "printed");
  EXPECT_EQ(bar.jobs().size(), 3u);
  EXPECT_NE(rig.log.take_out().find(where), std::string::npos) << "the failure is logged with its address";
}

TEST(PrintTicket, AWaitingPrinterIsTriedAgainByItself) {
  Rig rig;
  rig.options.retry_every = 50ms;
  rig.restart();
  TcpPrinter bar(/*listen_now=*/false);
  rig.save(Json::array({network("Bar", bar.port())}));
  EXPECT_EQ(rig.print("receipt", "Invoice 1", "abc")["state"], "waiting");
  bar.listen();
  ASSERT_TRUE(rig.wait([](const Json& l) { return l.empty(); }));
  EXPECT_EQ(bar.wait_for_jobs(1), std::vector<std::string>{"abc"});
}

TEST(PrintTicket, APrinterThatHangsHoldsOnlyItsOwnQueue) {
  Rig rig;
  rig.limits.write = 60s;  // longer than the test: the stuck job is ended by the service stopping
  rig.restart();
  TcpPrinter hung(/*listen_now=*/true, /*reads=*/false), bar;
  Json saved = rig.save(Json::array({network("Counter", hung.port()), network("Bar", bar.port(), "kitchen")}));
  const std::string big(6 << 20, 'x');  // more than the socket buffers take

  std::thread stuck([&] { rig.print("receipt", "Invoice 1", big); });
  ASSERT_TRUE(hung.wait_for_connection());
  ASSERT_TRUE(rig.wait([](const Json& l) { return l.size() == 1 && l[0]["state"] == "printing"; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.print("kitchen", "KOT", "kot" + std::to_string(i))["state"], "printed");
  EXPECT_EQ(bar.wait_for_jobs(3).size(), 3u);
  Json listed = rig.waiting();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["state"], "printing") << "the hung printer is still on its ticket";

  auto started = std::chrono::steady_clock::now();
  rig.queues.reset();  // closing does not wait for the hung printer
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  stuck.join();
  rig.start();
  EXPECT_EQ(rig.waiting().size(), 1u) << "the unprinted ticket is still kept";
}

TEST(PrintTicket, APrinterThatStopsTakingBytesMakesTheTicketWait) {
  Rig rig;
  rig.limits.write = 300ms;
  rig.restart();
  TcpPrinter hung(/*listen_now=*/true, /*reads=*/false);
  rig.save(Json::array({network("Counter", hung.port())}));
  Json a = rig.print("receipt", "Invoice 1", std::string(6 << 20, 'x'));
  EXPECT_EQ(a["state"], "waiting");
  EXPECT_EQ(a["reason"],
            "The Counter printer stopped taking the ticket. Check its paper and cover, and that it is switched on.");
}

TEST(PrintTicket, AWaitingTicketOutlivesARestartAndCanBeMovedOrDiscarded) {
  Rig rig;
  TcpPrinter bar(/*listen_now=*/false), counter;
  Json saved = rig.save(Json::array({network("Counter", counter.port()), network("Bar", bar.port(), "kitchen")}));
  const std::string k1 = ticket_text("KOT 12", 1000), k2 = ticket_text("KOT 13"), k3 = ticket_text("KOT 14");
  EXPECT_EQ(rig.print("kitchen", "KOT 12 – Table 5", k1)["state"], "waiting");
  EXPECT_EQ(rig.print("kitchen", "KOT 13 – Table 6", k2)["state"], "waiting");
  EXPECT_EQ(rig.print("kitchen", "KOT 14 – Table 7", k3)["state"], "waiting");

  rig.restart();
  // The new service tries the printer at once and finds it still off.
  ASSERT_TRUE(rig.wait([](const Json& l) {
    return l.size() == 3 && l[0]["state"] == "waiting" && l[0]["reason"] != "";
  })) << rig.waiting().dump();
  Json listed = rig.waiting();
  EXPECT_EQ(listed[0]["title"], "KOT 12 – Table 5");
  EXPECT_EQ(listed[1]["title"], "KOT 13 – Table 6");

  // "Print on another printer", then discard one: both last over a restart.
  ASSERT_TRUE(rig.queues->MoveTicket(Id{listed[1]["id"]}, Id{id_of(saved, "Counter")}).ok());
  EXPECT_EQ(counter.wait_for_jobs(1), std::vector<std::string>{k2});
  ASSERT_TRUE(rig.queues->DiscardTicket(Id{listed[2]["id"]}).ok());
  rig.restart();
  ASSERT_TRUE(rig.wait([](const Json& l) { return l.size() == 1 && l[0]["state"] == "waiting"; }));

  bar.listen();
  ASSERT_TRUE(rig.queues->RetryTicket(Id{listed[0]["id"]}).ok());
  ASSERT_TRUE(rig.wait([](const Json& l) { return l.empty(); }));
  EXPECT_EQ(bar.wait_for_jobs(1), std::vector<std::string>{k1});
  rig.restart();
  EXPECT_TRUE(rig.waiting().empty());
  EXPECT_EQ(bar.jobs().size(), 1u) << "printed once";
  EXPECT_EQ(counter.jobs().size(), 1u);

  EXPECT_FALSE(rig.queues->RetryTicket(Id{listed[0]["id"]}).ok());
  EXPECT_FALSE(rig.queues->MoveTicket(Id{listed[0]["id"]}, Id{id_of(saved, "Counter")}).ok());
}

TEST(PrintTicket, TicketsOfARemovedPrinterWaitToBeMoved) {
  Rig rig;
  TcpPrinter bar(/*listen_now=*/false), counter;
  Json saved = rig.save(Json::array({network("Counter", counter.port()), network("Bar", bar.port(), "kitchen")}));
  Json a = rig.print("kitchen", "KOT 1", "kot");
  Json rest = saved;
  rest.erase(1);
  rig.save(rest);
  Json listed = rig.waiting();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["reason"], "The printer of this ticket is no longer set up. Print it on another printer.");
  EXPECT_FALSE(rig.queues->RetryTicket(Id{a["ticket"]}).ok());
  ASSERT_TRUE(rig.queues->MoveTicket(Id{a["ticket"]}, Id{id_of(saved, "Counter")}).ok());
  EXPECT_EQ(counter.wait_for_jobs(1), std::vector<std::string>{"kot"});
}

TEST(TestPrinter, PrintsAPageAsWideAsThePaperAndKeepsNothingWhenItFails) {
  Rig rig;
  TcpPrinter counter, off(/*listen_now=*/false);
  Json saved = rig.save(Json::array(
      {with(network("Counter", counter.port()), "paperWidth", "58mm"), network("Bar", off.port(), "kitchen")}));
  Json ok = Json::parse(rig.queues->TestPrinter(Id{id_of(saved, "Counter")}).value().text);
  EXPECT_EQ(ok["state"], "printed");
  auto jobs = counter.wait_for_jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find("Test page"), std::string::npos);
  EXPECT_NE(jobs[0].find("\n" + std::string(32, '-') + "\n"), std::string::npos);
  EXPECT_EQ(jobs[0].find(std::string(33, '-')), std::string::npos);

  Json failed = Json::parse(rig.queues->TestPrinter(Id{id_of(saved, "Bar")}).value().text);
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["reason"], "The Bar printer does not answer at 127.0.0.1:" + std::to_string(off.port()) +
                                  ". Check that it is switched on and connected.");
  EXPECT_TRUE(rig.waiting().empty());
  EXPECT_FALSE(rig.queues->TestPrinter(Id{999}).ok());
}
