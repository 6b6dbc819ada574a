// libFuzzer target for the bridge's way in: any request body goes through
// Dispatcher::call_request against a small table of bound methods that
// together take every argument type the dispatcher converts and give back
// every kind of result it encodes. Whatever the bytes, the call must end in a
// reply (no crash, no escaping exception), and:
//   - a malformed body is a rejection, a rejection carries a text;
//   - an accepted reply is one well-formed JSON value;
//   - a converted text is valid UTF-8 and goes back out as the same text;
//   - a converted document is the exact, well-formed JSON text that was sent;
//   - lists of texts and products convert element by element.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "base/bridge_call.h"
#include "base/json_text.h"
#include "csvio/product_update.h"

namespace {

using namespace pelmora;

[[noreturn]] void fail(const char* why, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s: %.*s\n", why, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The body the call came in, for checks that depend on it being JSON.
bool g_body_is_json = false;

void check_text(const std::string& s) {
  // Converted texts are decoded by a strict parser: dumping them must not
  // meet invalid UTF-8, and quoting them must read back the same.
  std::string q = json::quote(s);
  nlohmann::json back;
  try {
    back = nlohmann::json::parse(q);
  } catch (const nlohmann::json::exception&) {
    fail("quoted text does not parse", q);
  }
  if (!back.is_string() || back.get<std::string>() != s) fail("quoted text reads back differently", q);
}

void check_doc(const RawJson& d) {
  if (!json::is_valid(d.text)) fail("document is not well-formed JSON", d.text);
  if (!d.text.empty() && (d.text.front() == ' ' || d.text.back() == ' ')) fail("document kept outer blanks", d.text);
  // A document cut out of a body the strict parser accepts is itself
  // acceptable to it.
  if (g_body_is_json && !nlohmann::json::accept(d.text)) fail("document of a JSON body is not JSON", d.text);
}

Dispatcher make_table() {
  Dispatcher d;
  const std::string F = "Fuzz";
  d.bind(F, "Nothing", [] {});
  d.bind(F, "Text", [](std::string s) {
    check_text(s);
    return s;
  });
  d.bind(F, "Ids", [](Id a, Id b) -> std::int64_t { return static_cast<std::int64_t>(a.value ^ b.value); });
  d.bind(F, "Number", [](double v) { return RawJson{json::number(v)}; });
  d.bind(F, "Flag", [](bool b) -> Status { return b ? Status::Ok() : Status::Error("flag was false"); });
  d.bind(F, "Document", [](RawJson doc) {
    check_doc(doc);
    return doc;
  });
  d.bind(F, "Bytes", [](Bytes b) -> Result<RawJson> {
    if (b.empty()) return Status::Error("no bytes");
    std::string out = "[";
    for (size_t i = 0; i < b.size(); ++i) {
      if (i) out += ",";
      out += std::to_string(b[i]);
    }
    return RawJson{out + "]"};
  });
  d.bind(F, "Texts", [](std::vector<std::string> v) {
    for (auto& s : v) check_text(s);
    return std::optional<std::vector<std::string>>(std::move(v));
  });
  d.bind(F, "Table", [](std::vector<std::string> head, std::vector<std::vector<std::string>> rows, std::string name) {
    for (auto& s : head) check_text(s);
    for (auto& r : rows)
      for (auto& s : r) check_text(s);
    check_text(name);
    rows.insert(rows.begin(), head);
    return rows;
  });
  d.bind(F, "Product", [](ProductUpdate u) {
    check_text(u.Name);
    check_text(u.Description);
    check_doc(u.Data);
    return u.Name;
  });
  d.bind(F, "Products", [](std::vector<ProductUpdate> v) -> std::int64_t {
    for (auto& u : v) {
      check_text(u.Name);
      check_text(u.Description);
      check_doc(u.Data);
    }
    return static_cast<std::int64_t>(v.size());
  });
  d.bind(F, "Mixed", [](Id id, std::string name, std::string address, double total, bool paid, RawJson data) {
    check_text(name);
    check_text(address);
    check_doc(data);
    return Status::Ok();
  });
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Dispatcher table = make_table();
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // nlohmann stops reading at a NUL byte, so it is no judge of such bodies.
  g_body_is_json = body.find('\0') == std::string_view::npos && nlohmann::json::accept(body);

  bool malformed = false;
  Reply r = table.call_request(body, &malformed);
  if (malformed && r.ok) fail("malformed body answered as success", body);
  if (!r.ok && r.error.empty()) fail("rejection without a text", body);
  if (r.ok) {
    if (!json::is_valid(r.result)) fail("result is not well-formed JSON", r.result);
    if (g_body_is_json && !nlohmann::json::accept(r.result)) fail("result of a JSON body is not JSON", r.result);
  }

  // The body of a well-formed call, as the page sends it, is never
  // mistaken for a malformed one.
  // What the bridge reads as not JSON is what the JSON library refuses.
  if (body.find('\0') == std::string_view::npos && (read_call(body).fault == BodyFault::not_json) == g_body_is_json)
    fail(g_body_is_json ? "JSON body read as not JSON" : "body that is not JSON read as JSON", body);

  if (g_body_is_json) {
    // A key given twice at the top level is refused (which of the two would
    // count is a guess), so such a body is no well-formed call.
    std::set<std::string> keys;
    bool duplicate = false;
    auto j = nlohmann::json::parse(body, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      if (depth == 1 && event == nlohmann::json::parse_event_t::key && !keys.insert(parsed.get<std::string>()).second)
        duplicate = true;
      return true;
    });
    if (!duplicate && j.is_object() && j.size() == 3 && j.contains("object") && j["object"].is_string() &&
        !j["object"].get<std::string>().empty() && j.contains("method") && j["method"].is_string() &&
        !j["method"].get<std::string>().empty() && j.contains("args") && j["args"].is_array() &&
        j.dump().size() < 4096 && malformed) {
      // Nesting deeper than the bridge allows is the one accepted reason.
      int depth = 0, deepest = 0;
      bool in_string = false, escaped = false;
      for (char c : body) {
        if (in_string) {
          if (escaped) escaped = false;
          else if (c == '\\') escaped = true;
          else if (c == '"') in_string = false;
        } else if (c == '"') {
          in_string = true;
        } else if (c == '[' || c == '{') {
          deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
          --depth;
        }
      }
      if (deepest < 200) fail("well-formed call taken as malformed", body);
    }
  }
  return 0;
}
