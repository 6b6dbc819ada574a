/*
 * Runs calls against the bound table and writes their results as JSON text. A call either splits a
 * JSON argument text or takes a BridgeCall's already split arguments. find looks up
 * "object.method", and the handler converts the arguments and runs. The encode_result overloads
 * write each kind of return value.
 */
#include "app/dispatcher.h"

namespace pelmora {

void encode_result(std::string& out, std::int64_t v) { out += std::to_string(v); }

void encode_result(std::string& out, const std::string& v) { json::append_string(out, v); }

// An empty raw text becomes null, so the reply stays valid JSON.
void encode_result(std::string& out, const RawJson& v) { out += v.text.empty() ? "null" : v.text; }

void encode_result(std::string& out, const std::optional<std::vector<std::string>>& v) {
  // An absent list and an empty list both give null; {"a","b"} gives ["a","b"].
  if (!v || v->empty()) {
    out += "null";
    return;
  }
  out.push_back('[');
  for (size_t i = 0; i < v->size(); ++i) {
    if (i) out.push_back(',');
    json::append_string(out, (*v)[i]);
  }
  out.push_back(']');
}

void encode_result(std::string& out, const std::vector<std::vector<std::string>>& v) {
  // Only an empty outer list gives null: a single empty row gives [[]].
  if (v.empty()) {
    out += "null";
    return;
  }
  out.push_back('[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back('[');
    for (size_t k = 0; k < v[i].size(); ++k) {
      if (k) out.push_back(',');
      json::append_string(out, v[i][k]);
    }
    out.push_back(']');
  }
  out.push_back(']');
}

Reply Dispatcher::call(std::string_view object, std::string_view method, std::string_view args_json) const {
  const Handler* handler = nullptr;
  // For an unknown method, find leaves handler null and its reject reply is returned as is.
  if (Reply unknown = find(object, method, handler); !handler) return unknown;
  auto args = json::split_array(args_json);
  // A text that is not a JSON array is rejected before any handler runs.
  if (!args) return reject("arguments are not a JSON array");
  return (*handler)(*args);
}

Reply Dispatcher::call(const BridgeCall& call) const {
  const Handler* handler = nullptr;
  if (Reply unknown = find(call.object, call.method, handler); !handler) return unknown;
  return (*handler)(call.args);
}

Reply Dispatcher::find(std::string_view object, std::string_view method, const Handler*& handler) const {
  std::string key;
  key.reserve(object.size() + method.size() + 1);
  key.append(object).append(".").append(method);
  auto it = table_.find(key);
  if (it == table_.end()) return reject("unknown method " + key);
  handler = &it->second;
  return Reply{};
}

Reply Dispatcher::call_request(std::string_view body, bool* malformed) const {
  ReadCall read = read_call(body);
  // `malformed` is set before any lookup, so a well-formed body naming an unknown method reports
  // false.
  if (malformed) *malformed = read.fault != BodyFault::none;
  if (read.fault != BodyFault::none) return reject(kMalformedCall);
  return call(read.call);
}

}  // namespace pelmora
