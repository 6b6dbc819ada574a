// The printers' queues: tickets carried to real endpoints (a TCP listener on 127.0.0.1 as a network printer, a FIFO as
// a printer device) that print whole and in order, wait with the cashier's reason when the printer is not there, and
// print once when it is back.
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

#include "app/application.h"
#include "no_window.h"
#include "platform/paths.h"
#include "platform/scripted/scripted_dialogs.h"
#include "printing/print_queues.h"
#include "printing/print_services.h"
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
  // `reader`: something has the FIFO open (else it is an unplugged
  // printer); `reads`: and takes the bytes (else a printer that hangs).
  explicit FifoPrinter(std::string path, bool reader = true, bool reads = true) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    if (!reader) return;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (!reads) return;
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
  SystemTransport::Spool spool;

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
        std::make_unique<PrintQueues>(*store, std::make_unique<SystemTransport>(spool, limits), options, log.log());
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
  EXPECT_EQ(rig.waiting()[0]["state"], "waiting") << "the other printer is still off";

  // A new ticket to a printer that works again prints at once.
  EXPECT_EQ(rig.print("kitchen", "KOT 14", "k3")["state"], "printed");
  // The listener counts a job when it sees the sender close, which may come
  // just after the queue has answered.
  EXPECT_EQ(bar.wait_for_jobs(3).size(), 3u);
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
  FifoPrinter stuck(rig.dir.file("lp0"), /*reader=*/true, /*reads=*/false);
  Json saved = rig.save(Json::array({network("Counter", hung.port()), device("Bar", rig.dir.file("lp0"), "kitchen")}));
  struct Case {
    const char* target;
    std::string bytes, reason;
  };
  const Case cases[] = {
      {"receipt", std::string(6 << 20, 'x'),
       "The Counter printer stopped taking the ticket. Check its paper and cover, and that it is switched on."},
      {"kitchen", std::string(1 << 20, 'x'),  // more than a pipe holds
       "The Bar printer stopped taking the ticket. Check its paper and cover, and that it is switched on."},
  };
  for (const auto& c : cases) {
    Json a = rig.print(c.target, "Ticket", c.bytes);
    EXPECT_EQ(a["state"], "waiting") << c.target;
    EXPECT_EQ(a["reason"], c.reason);
  }
  EXPECT_EQ(rig.waiting().size(), 2u);
}

// The Windows path, through the raw-print tool (a stand-in that keeps what it
// was given, and fails for a printer Windows does not know).
TEST(PrintTicket, SpoolerPrintersPrintThroughTheRawPrintTool) {
  TempDir home;
  const std::string seen = home.file("seen");
  ::mkdir(seen.c_str(), 0755);
  const std::string tool =
      "#!/bin/sh\n"
      "if [ \"$1\" = missing ]; then echo 'Failed to send data to printer.' >&2; exit 1; fi\n"
      "cp \"$2\" '" +
      seen +
      "/'\"$1\" || exit 1\n"
      "echo 'Data sent to printer successfully.'\n";
  LogLines lines;
  PrintServices services(home.path(), home.file("lp0"), tool, lines.log());
  Rig rig;
  rig.spool = [&](const Bytes& data, const std::string& name) { return services.WindowsPrintReceipt(data, name); };
  rig.restart();
  Json saved = rig.save(Json::array(
      {{{"name", "Counter"}, {"connection", {{"kind", "spooler"}, {"printerName", "TM-T82"}}}, {"role", "receipt"}},
       {{"name", "Bar"}, {"connection", {{"kind", "spooler"}, {"printerName", "missing"}}}, {"role", "kitchen"}}}));
  const std::string receipt = ticket_text("Invoice 3", 4000);
  EXPECT_EQ(rig.print("receipt", "Invoice 3", receipt)["state"], "printed");
  EXPECT_EQ(read_file(seen + "/TM-T82"), receipt);
  Json kot = rig.print("kitchen", "KOT 4", "kot");
  EXPECT_EQ(kot["state"], "waiting");
  EXPECT_EQ(kot["reason"],
            "Windows could not print on the Bar printer (\"missing\"). Check that it is switched on and that the "
            "printer chosen in Settings > Printers is right.");
  EXPECT_NE(rig.log.take_out().find("failed to execute command: exit status 1"), std::string::npos);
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
  rig.log.take_out();
  rig.restart();
  ASSERT_TRUE(rig.wait([](const Json& l) { return l.size() == 1 && l[0]["state"] == "waiting"; }));
  // The stored ticket reads as waiting before the new service's own first try
  // has ended: the printer comes on only once that try has found it off, or
  // the try would print it and leave nothing for Retry.
  const std::string where = "127.0.0.1:" + std::to_string(bar.port());
  std::string logged;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       logged.find(where) == std::string::npos && std::chrono::steady_clock::now() < until;)
    logged += rig.log.take_out(), std::this_thread::sleep_for(5ms);
  ASSERT_NE(logged.find(where), std::string::npos) << "the try at start is logged with its address";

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

// The page's calls as the bridge carries them: arguments in JSON, the bytes
// as a list of numbers, the answers as JSON.
TEST(PrintTicket, TheBoundMethodsTakeThePagesArguments) {
  TestDb db;
  CancelledDialogs dialogs;
  NoWindow shell;
  AppOptions options;
  options.log_statements = false;
  LogLines lines;
  options.log = lines.log();
  TcpPrinter counter;
  Application app(paths_under(db.dir.path()), db.db, dialogs, shell, options);

  Json list = Json::array({network("Counter", counter.port())});
  Reply saved = app.call("UtilsCollection", "SavePrinters", Json::array({list}).dump());
  ASSERT_TRUE(saved.ok) << saved.error;
  const auto id = Json::parse(saved.result)[0]["id"].get<std::uint64_t>();

  Reply printed = app.call("UtilsCollection", "PrintTicket", R"(["receipt","Invoice 1",[27,64,72,105,10]])");
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(Json::parse(printed.result)["state"], "printed");
  Reply by_id = app.call("UtilsCollection", "PrintTicket", "[" + std::to_string(id) + R"(,"KOT 1",[75]])");
  ASSERT_TRUE(by_id.ok) << by_id.error;
  EXPECT_EQ(Json::parse(by_id.result)["state"], "printed");
  EXPECT_EQ(counter.wait_for_jobs(2), (std::vector<std::string>{"\x1b@Hi\n", "K"}));

  Reply bad = app.call("UtilsCollection", "PrintTicket", R"(["receipt","Invoice 1",[300]])");
  EXPECT_FALSE(bad.ok) << "a byte above 255 is refused before anything prints";
  EXPECT_EQ(counter.jobs().size(), 2u);
  Reply waiting = app.call("UtilsCollection", "ListWaitingTickets", "[]");
  ASSERT_TRUE(waiting.ok);
  EXPECT_EQ(Json::parse(waiting.result), Json::array());
}
