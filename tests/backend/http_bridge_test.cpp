// The loopback bridge as a host's main() uses it, in this process: bind,
// serve, hand out launch addresses, stop.
#include "hosts/http_bridge.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <future>
#include <set>
#include <string>

#include "app/application.h"
#include "no_window.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// One application for the suite, on a throwaway HOME (the process's base
// directory is fixed at its first use), the process's HOME put back after.
class HttpBridgeTest : public ::testing::Test {
 protected:
  static inline TempDir* home = nullptr;
  static inline std::string saved_home;
  static inline CancelledDialogs dialogs;
  static inline NoWindow shell;
  static inline std::unique_ptr<Application> app;

  static void SetUpTestSuite() {
    home = new TempDir;
    if (const char* h = std::getenv("HOME")) saved_home = h;
    setenv("HOME", home->path().c_str(), 1);
    AppOptions options;
    options.log_statements = false;
    Started started = Application::start(dialogs, shell, options);
    ASSERT_TRUE(started.ok()) << started.failure.error_text;
    app = std::move(started.app);
    app->run_startup_hook([](const StartFailure& f) {
      std::fputs(f.error_text.c_str(), stderr);
      std::abort();
    });
    // A call waits for the migration, which must not outlive the suite's HOME.
    app->call_request(R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})");
  }
  static void TearDownTestSuite() {
    app.reset();
    delete home;
    setenv("HOME", saved_home.c_str(), 1);
  }
};

std::string code_of(const std::string& url) { return url.substr(url.find("#launch=") + 8); }

}  // namespace

TEST_F(HttpBridgeTest, ServesUntilStoppedFromAnotherThread) {
  HttpBridgeOptions options;
  options.token = "in-process-token";
  HttpBridge bridge(*app, options);
  std::string why;
  ASSERT_TRUE(bridge.bind(&why)) << why;
  ASSERT_GT(bridge.port(), 0);
  bridge.serve();

  // Every launch address is on this port, each with a code of its own.
  std::set<std::string> codes;
  for (int i = 0; i < 3; ++i) {
    std::string url = bridge.new_launch_url();
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(bridge.port()) + "/#launch=", 0), 0u) << url;
    codes.insert(code_of(url));
  }
  EXPECT_EQ(codes.size(), 3u);

  httplib::Client cli("127.0.0.1", bridge.port());
  auto session = cli.Post("/session", {{"X-Pelmora-Launch", *codes.begin()}}, "", "text/plain");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, 200);
  EXPECT_EQ(session->body, R"({"token":"in-process-token"})");
  auto res = cli.Post("/bridge", {{"X-Pelmora-Token", "in-process-token"}},
                      R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"result":0})");

  auto waited = std::async(std::launch::async, [&] { bridge.wait(); });
  bridge.stop();
  waited.get();   // wait() returns once stopped
  bridge.stop();  // a second stop is harmless
  EXPECT_FALSE(httplib::Client("127.0.0.1", bridge.port()).Get("/"));
}

TEST_F(HttpBridgeTest, StopRightAfterServeEndsIt) {
  for (int i = 0; i < 20; ++i) {
    HttpBridge bridge(*app, {});
    ASSERT_TRUE(bridge.bind());
    bridge.serve();
    bridge.stop();
    bridge.wait();
  }
}

TEST_F(HttpBridgeTest, ATakenPortIsReportedAndNeverServed) {
  HttpBridge first(*app, {});
  ASSERT_TRUE(first.bind());
  HttpBridgeOptions taken;
  taken.port = first.port();
  HttpBridge second(*app, taken);
  std::string why;
  EXPECT_FALSE(second.bind(&why));
  EXPECT_EQ(why, "cannot listen on 127.0.0.1:" + std::to_string(first.port()));
  second.wait();  // not serving: returns at once
}

// The Windows program opens its window before start-up has checked the
// database: the page loads at once, its calls wait for the application, and
// are refused in words when start-up failed.
TEST_F(HttpBridgeTest, APageOpenedBeforeStartUpHasEndedWaitsForIt) {
  for (bool start_fails : {false, true}) {
    SCOPED_TRACE(start_fails ? "start-up failed" : "start-up passed");
    write_file(home->path() + "/.korvane/uploads/logo.png", "picture bytes");
    std::promise<Application*> started;
    HttpBridgeOptions options;
    options.token = "early-token";
    HttpBridge bridge(started.get_future().share(), options);
    ASSERT_TRUE(bridge.bind());
    bridge.serve();

    httplib::Client cli("127.0.0.1", bridge.port());
    auto page = cli.Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);  // served before start-up is over

    auto call = std::async(std::launch::async, [&] {
      httplib::Client caller("127.0.0.1", bridge.port());
      return caller.Post("/bridge", {{"X-Pelmora-Token", "early-token"}},
                         R"({"object":"ModelsCollection","method":"CountInvoices","args":[]})", "application/json");
    });
    auto upload =
        std::async(std::launch::async, [&] { return httplib::Client("127.0.0.1", bridge.port()).Get("/logo.png"); });
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "answered before start-up";
    EXPECT_EQ(upload.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "served before start-up";

    started.set_value(start_fails ? nullptr : app.get());
    auto res = call.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, start_fails ? 503 : 200);
    EXPECT_EQ(res->body, start_fails ? R"({"error":"Pelmora App could not start."})" : R"({"result":0})");
    auto picture = upload.get();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, start_fails ? 404 : 200);
    if (!start_fails) {
      EXPECT_EQ(picture->body, "picture bytes");
    }
  }
}
