// The loopback bridge: the page and the dispatcher over HTTP on 127.0.0.1,
// for a page shown by a browser (the Windows program's window, the
// development server, the end-to-end suites). Start it from any main():
//
//   HttpBridge bridge(*app, {});
//   if (!bridge.bind(&why)) ...;
//   app->run_startup_hook();  // calls wait for it only once it has begun
//   bridge.serve();
//   open_window(bridge.new_launch_url());
//   bridge.wait();  // until stop()
//
// Every request must name this host (Host, and Origin when sent); calls need
// the session token, which the page gets once, in exchange for the one-time
// code in its launch address. Requests are refused before their body is read.
//
// A window can be opened before the application exists (start-up checks the
// database first): give the bridge the application to come instead. Page
// files are served at once; calls and uploads wait for it, and are refused
// with "Pelmora App could not start." when it ends up null.
#pragma once

#include <future>
#include <memory>
#include <string>

namespace pelmora {

class Application;
class ScriptedDialogs;

struct HttpBridgeOptions {
  int port = 0;       // 0: any free port
  std::string token;  // the session token; empty: a fresh random one
  // When set, POST /test/dialogs queues its answers and GET /test/messages
  // lists the message boxes shown (the end-to-end suites).
  ScriptedDialogs* scripted_dialogs = nullptr;
  // Connections held open at once; beyond this many the oldest is closed.
  // One that is idle or still sending its request's head costs no thread.
  int max_connections = 512;
  // Requests read and answered at once (a thread each, made as needed and
  // ended once idle); beyond this many they wait their turn.
  int max_workers = 32;
};

class HttpBridge {
 public:
  HttpBridge(Application& app, HttpBridgeOptions options);
  HttpBridge(std::shared_future<Application*> app, HttpBridgeOptions options);
  ~HttpBridge();  // stops
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  // Binds 127.0.0.1. False, with the reason in *error, when the port cannot
  // be had. Connections made from now on wait until serve().
  bool bind(std::string* error = nullptr);
  // Answers on threads of its own, from now until stop(). Once only.
  void serve();
  int port() const;
  // http://127.0.0.1:PORT/#launch=CODE with a fresh code the page exchanges,
  // once, for the session token. Safe to hand to another process.
  std::string new_launch_url();
  // Blocks until stop(); returns at once when not serving.
  void wait();
  // Ends serving; safe from any thread, more than once.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmora
