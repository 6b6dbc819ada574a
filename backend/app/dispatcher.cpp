#include "app/dispatcher.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

namespace pelmora {
namespace {

bool is_null(std::string_view raw) { return raw == "null"; }

// Parses one scalar with nlohmann; the bridge has already checked the text's
// JSON grammar, this also checks UTF-8 and decodes escapes.
std::optional<nlohmann::json> parse(std::string_view raw) {
  try {
    return nlohmann::json::parse(raw);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

template <class T>
bool convert_list(std::string_view raw, std::vector<T>& out) {
  out.clear();
  if (is_null(raw)) return true;
  auto items = json::split_array(raw);
  if (!items) return false;
  out.resize(items->size());
  for (size_t i = 0; i < items->size(); ++i)
    if (!convert_arg((*items)[i], out[i])) return false;
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool convert_arg(std::string_view raw, std::string& out) {
  out.clear();
  if (is_null(raw)) return true;
  if (raw.empty() || raw.front() != '"') return false;
  auto j = parse(raw);
  if (!j || !j->is_string()) return false;
  out = j->get<std::string>();
  return true;
}

bool convert_arg(std::string_view raw, Id& out) {
  out.value = 0;
  if (is_null(raw)) return true;
  // Only plain digits: a sign, fraction or exponent is not an id.
  if (raw.empty() || !std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  auto r = std::from_chars(raw.data(), raw.data() + raw.size(), out.value);
  return r.ec == std::errc() && r.ptr == raw.data() + raw.size();
}

bool convert_arg(std::string_view raw, double& out) {
  out = 0;
  if (is_null(raw)) return true;
  auto j = parse(raw);
  if (!j || !j->is_number()) return false;
  out = j->get<double>();
  return true;
}

bool convert_arg(std::string_view raw, bool& out) {
  out = false;
  if (raw == "true") {
    out = true;
    return true;
  }
  return raw == "false" || is_null(raw);
}

bool convert_arg(std::string_view raw, RawJson& out) {
  out.text.assign(raw);
  return !raw.empty();
}

bool convert_arg(std::string_view raw, Bytes& out) {
  out.clear();
  if (is_null(raw)) return true;
  auto items = json::split_array(raw);
  if (!items) return false;
  out.reserve(items->size());
  for (auto item : *items) {
    unsigned v = 0;
    if (item.empty() || !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    auto r = std::from_chars(item.data(), item.data() + item.size(), v);
    if (r.ec != std::errc() || r.ptr != item.data() + item.size() || v > 255) return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

bool convert_arg(std::string_view raw, std::vector<std::string>& out) { return convert_list(raw, out); }

bool convert_arg(std::string_view raw, std::vector<std::vector<std::string>>& out) { return convert_list(raw, out); }

bool convert_arg(std::string_view raw, ProductUpdate& out) {
  out = ProductUpdate{};
  out.Data.text = "null";
  if (is_null(raw)) return true;
  auto members = json::split_object(raw);
  if (!members) return false;
  // Field names match without regard to case; unknown members are ignored.
  for (auto& [key, value] : *members) {
    bool ok = true;
    if (iequals(key, "Name")) {
      ok = convert_arg(value, out.Name);
    } else if (iequals(key, "Description")) {
      ok = convert_arg(value, out.Description);
    } else if (iequals(key, "CategoryID")) {
      Id id;
      ok = convert_arg(value, id);
      out.CategoryID = id.value;
    } else if (iequals(key, "Data")) {
      ok = convert_arg(value, out.Data);
    }
    if (!ok) return false;
  }
  return true;
}

bool convert_arg(std::string_view raw, std::vector<ProductUpdate>& out) { return convert_list(raw, out); }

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
