// pelmora-serve: the same page and dispatcher over loopback HTTP, for
// development and tests.
//   pelmora-serve [--port P] [--token T] [--printer-device PATH] [--scripted-dialogs]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/embedded.h"
#include "app/log.h"
#include "files/file_loader.h"
#include "hosts/bridge_guard.h"
#include "platform/scripted/scripted_dialogs.h"

namespace {

struct NoWindow final : pelmora::Shell {
  void fullscreen() override {}
  void unfullscreen() override {}
};

int usage() {
  std::fputs("usage: pelmora-serve [--port P] [--token T] [--printer-device PATH] [--scripted-dialogs]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmora;
  int port = 0;
  std::string token;
  AppOptions options;
  bool scripted = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--port" && value(v)) {
      try {
        port = std::stoi(v);
      } catch (...) {
        return usage();
      }
      if (port < 0 || port > 65535) return usage();
    } else if (a == "--token" && value(v)) {
      token = v;
    } else if (a == "--printer-device" && value(v)) {
      options.printer_device = v;
    } else if (a == "--scripted-dialogs") {
      scripted = true;
    } else {
      return usage();
    }
  }
  if (token.empty()) token = random_token();

  ScriptedDialogs scripted_dialogs;
  CancelledDialogs cancelled;
  Dialogs& dialogs = scripted ? static_cast<Dialogs&>(scripted_dialogs) : cancelled;
  NoWindow shell;
  auto app = Application::start_or_exit(dialogs, shell, options);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_timeout(2);
  // Small request/answer pairs: without this, delayed ACKs add ~40 ms a call.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(64 * 1024 * 1024);

  BridgeGuard guard;
  guard.token = token;

  auto json_reply = [](httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
  };
  auto forbidden = [](httplib::Response& res) {
    res.status = 403;
    res.set_content("forbidden", "text/plain");
  };
  // Host and Origin are checked on every request, page files included.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    // Compressing for a loopback peer only costs time: the library picks
    // brotli at its highest quality when asked, over a second for the page's
    // script bundle. Answer uncompressed.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (!guard.host_ok(req.get_header_value("Host")) ||
        !guard.origin_ok(req.get_header_value("Origin"), req.has_header("Origin"))) {
      forbidden(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto token_guarded = [&](const httplib::Request& req, httplib::Response& res) {
    if (!guard.token_ok(req.get_header_value("X-Pelmora-Token"))) {
      forbidden(res);
      return false;
    }
    return true;
  };

  server.Post("/bridge", [&](const httplib::Request& req, httplib::Response& res) {
    if (!token_guarded(req, res)) return;
    if (!BridgeGuard::json_content_type(req.get_header_value("Content-Type"))) {
      res.status = 415;
      res.set_content("the bridge takes application/json", "text/plain");
      return;
    }
    if (!nlohmann::json::accept(req.body)) {
      json_reply(res, 400, "{\"error\":\"the body is not JSON\"}");
      return;
    }
    bool malformed = false;
    Reply r = app->call_request(req.body, &malformed);
    if (malformed) {
      json_reply(res, 400, "{\"error\":" + json::quote(r.error) + "}");
      return;
    }
    json_reply(res, 200, r.ok ? "{\"result\":" + r.result + "}" : "{\"error\":" + json::quote(r.error) + "}");
  });

  if (scripted) {
    server.Post("/test/dialogs", [&](const httplib::Request& req, httplib::Response& res) {
      if (!token_guarded(req, res)) return;
      std::vector<std::optional<std::string>> answers;
      try {
        auto j = nlohmann::json::parse(req.body);
        for (auto& a : j.at("answers")) {
          if (a.is_null()) answers.emplace_back(std::nullopt);
          else answers.emplace_back(a.get<std::string>());
        }
      } catch (const std::exception& e) {
        json_reply(res, 400, "{\"error\":" + json::quote(e.what()) + "}");
        return;
      }
      scripted_dialogs.push_answers(std::move(answers));
      json_reply(res, 200, "{}");
    });
    server.Get("/test/messages", [&](const httplib::Request& req, httplib::Response& res) {
      if (!token_guarded(req, res)) return;
      nlohmann::json out = nlohmann::json::array();
      for (auto& m : scripted_dialogs.messages()) out.push_back({{"title", m.title}, {"text", m.text}});
      json_reply(res, 200, out.dump());
    });
  }

  auto serve_file = [&](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD") {
      if (const EmbeddedFile* f = find_page_file(req.path)) {
        std::string type = content_type_for(f->path);
        if (f->path == "index.html") {
          res.set_content(inject_token(f->data, guard.token), type.c_str());
          res.set_header("Cache-Control", "no-store");
        } else {
          res.set_content(std::string(f->data), type.c_str());
        }
        return;
      }
    }
    FileResponse fr = app->file_loader().serve(req.path);
    res.status = fr.status;
    // Uploaded files are the user's pictures; never let one run as a page.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'");
    res.set_content(fr.body, fr.content_type.empty() ? "application/octet-stream" : fr.content_type.c_str());
  };
  server.Get(".*", serve_file);
  server.Post(".*", serve_file);
  server.Put(".*", serve_file);
  server.Delete(".*", serve_file);

  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fputs("Error: cannot listen on 127.0.0.1\n", stderr);
    return 1;
  }
  guard.port = port;
  logging::out_line("listening http://127.0.0.1:" + std::to_string(port) + "/");
  app->run_startup_hook();
  if (!server.listen_after_bind()) {
    std::fputs("Error: server stopped\n", stderr);
  }
  return 0;
}
