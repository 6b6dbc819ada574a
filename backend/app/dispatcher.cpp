#include "app/dispatcher.h"

namespace pelmora {

void encode_result(std::string& out, std::int64_t v) { out += std::to_string(v); }

void encode_result(std::string& out, const std::string& v) { json::append_string(out, v); }

void encode_result(std::string& out, const RawJson& v) { out += v.text.empty() ? "null" : v.text; }

void encode_result(std::string& out, const std::optional<std::vector<std::string>>& v) {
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
  std::string key;
  key.reserve(object.size() + method.size() + 1);
  key.append(object).append(".").append(method);
  auto it = table_.find(key);
  if (it == table_.end()) return reject("unknown method " + key);
  auto args = json::split_array(args_json);
  if (!args) return reject("arguments are not a JSON array");
  return it->second(*args);
}

Reply Dispatcher::call_request(std::string_view body, bool* malformed) const {
  if (malformed) *malformed = false;
  auto members = json::split_object(body);
  std::string object, method;
  std::optional<std::string_view> args;
  bool ok = members.has_value();
  if (ok) {
    // A key written twice would be read as its last value by one reader and
    // its first by another: a body that says two things is refused whole.
    for (size_t i = 0; ok && i < members->size(); ++i)
      for (size_t j = 0; ok && j < i; ++j) ok = (*members)[i].first != (*members)[j].first;
    for (auto& [k, v] : *members) {
      if (k == "object") ok = ok && convert_arg(v, object) && v != "null";
      else if (k == "method") ok = ok && convert_arg(v, method) && v != "null";
      else if (k == "args") args = v;
    }
  }
  if (!ok || object.empty() || method.empty() || !args || !json::split_array(*args)) {
    if (malformed) *malformed = true;
    return reject("malformed call: expected {\"object\", \"method\", \"args\": [...]}");
  }
  return call(object, method, *args);
}

}  // namespace pelmora
