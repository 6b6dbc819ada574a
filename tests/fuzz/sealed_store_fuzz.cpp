// libFuzzer target for the sealed settings store's reader. The first byte of
// an input picks what the rest becomes, so one corpus reaches every stage of
// SealedStore::ReadJson (base64, the cipher, the JSON check):
//   0  the rest is the whole content of a settings file;
//   1  the rest is a document text, sealed under the store's key;
//   2  as 1, then one character of the sealed file is changed;
//   3  the rest is written with WriteJson and read back.
// (A first byte of 0xff deletes the cache directory first.)
// Whatever the content, ReadJson answers (no crash, no exception); a file it
// reads stays as it was, one it cannot read is moved aside whole and named in
// the failure; what it answers follows the store's contract.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "settings/sealed_store.h"

namespace {

using namespace pelmora;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void fail(const char* why, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s: %.*s\n", why, static_cast<int>(std::min<size_t>(detail.size(), 2000)),
               detail.data());
  std::abort();
}

struct Place {
  std::filesystem::path dir;
  std::unique_ptr<SealedStore> store;
  Place() {
    // tmpfs when there is one: the store syncs what it writes, and a disk
    // would make every input wait for that.
    std::filesystem::path root =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string tmpl = (root / "sealed-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fail("mkdtemp");
    dir = tmpl;
    store = std::make_unique<SealedStore>(dir.string(), (dir / "cache").string(), std::string(kKey));
  }
  ~Place() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Place& place() {
  static Place p;
  return p;
}

void put(const std::string& path, std::string_view content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!f) fail("cannot write the settings file", path);
}

std::string get(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What ReadJson answers for an unsealed text.
std::string expected_answer(std::string_view plain) {
  size_t first = plain.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || plain[first] != '{' || !json::is_valid(plain)) return "null";
  return std::string(plain);
}

bool same_value(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it)
      if (!b.contains(it.key()) || !same_value(it.value(), b[it.key()])) return false;
    return true;
  }
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

// The copies of "doc" that reads have moved aside as damaged.
std::vector<std::filesystem::path> kept_copies(const std::string& path) {
  std::vector<std::filesystem::path> out;
  std::filesystem::path p(path);
  const std::string head = p.filename().string() + ".damaged-";
  for (auto& e : std::filesystem::directory_iterator(p.parent_path()))
    if (e.path().filename().string().rfind(head, 0) == 0) out.push_back(e.path());
  return out;
}

// Reads `content` as the file of "doc": a file that reads is left as it was;
// one that does not is moved aside byte for byte and named in the failure.
Result<RawJson> read_back(std::string_view content) {
  SealedStore& store = *place().store;
  const std::string path = store.file_path("doc");
  std::filesystem::create_directories(place().dir / "cache");
  // Each input starts clean: a copy kept from an earlier one would keep
  // "doc" reported as damaged.
  for (auto& k : kept_copies(path)) std::filesystem::remove(k);
  put(path, content);
  Result<RawJson> r = store.ReadJson("doc");
  if (r.ok()) {
    if (get(path) != content) fail("ReadJson changed a readable file", content);
    const std::string& t = r.value().text;
    size_t first = t.find_first_not_of(" \t\r\n");
    if (t != "null" && (first == std::string::npos || t[first] != '{' || !json::is_valid(t)))
      fail("answer is not an object", t);
    return r;
  }
  if (r.message().empty()) fail("failure without a text", content);
  auto kept = kept_copies(path);
  if (kept.size() != 1) fail("an unreadable file was not kept exactly once", content);
  if (get(kept[0].string()) != content) fail("the kept copy differs from the unreadable file", content);
  if (r.message().find(kept[0].string()) == std::string::npos)
    fail("the failure does not name the kept copy", r.message());
  if (std::filesystem::exists(path)) fail("an unreadable file stayed in place", content);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 4;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  SealedStore& store = *place().store;
  // Now and then the cache directory goes away, as when a user deletes it:
  // the next read makes it again and finds no document.
  if (data[0] == 0xff) {
    std::filesystem::remove_all(place().dir / "cache");
    auto r = store.ReadJson("doc");
    if (!r.ok() || r.value().text != "null")
      fail("read after the cache directory went", r.ok() ? r.value().text : r.message());
    if (!std::filesystem::is_directory(place().dir / "cache")) fail("cache directory not made again");
    return 0;
  }

  switch (mode) {
    case 0: (void)read_back(rest); break;
    case 1: {
      auto sealed = sealing::encrypt(kKey, rest);
      if (!sealed.ok()) fail("sealing failed", sealed.message());
      auto r = read_back(sealed.value());
      if (!r.ok()) fail("a sealed file did not read", r.message());
      if (r.value().text != expected_answer(rest)) fail("unsealed text differs", r.value().text);
      break;
    }
    case 2: {
      auto sealed = sealing::encrypt(kKey, rest);
      if (!sealed.ok()) fail("sealing failed", sealed.message());
      std::string s = sealed.value();
      // Any other character at any place: base64 is read strictly and the
      // tag covers every byte, so the file no longer opens.
      size_t at = (size * 7919 + (size > 1 ? data[1] : 0)) % s.size();
      size_t k = kAlphabet.find(s[at]);
      s[at] = kAlphabet[(k == std::string_view::npos ? 0 : k + 1 + data[0] % 63) % kAlphabet.size()];
      if (s == sealed.value()) break;
      auto r = read_back(s);
      if (r.ok()) fail("an altered file was read", s);
      break;
    }
    case 3: {
      if (!nlohmann::json::accept(rest)) break;
      auto doc = nlohmann::json::parse(rest);
      if (!doc.is_object()) break;
      const std::string path = store.file_path("doc");
      Status w = store.WriteJson("doc", RawJson{std::string(rest)});
      if (!w.ok()) {
        // Only documents nested deeper than the store takes are refused.
        break;
      }
      std::string first_file = get(path);
      auto r = store.ReadJson("doc");
      if (!r.ok()) fail("a written document did not read", r.message());
      const std::string& text = r.value().text;
      // Numbers are kept as the page's numbers are: doubles.
      if (!same_value(nlohmann::json::parse(text), doc)) fail("document read back differs", text);
      // The stored form is canonical: sealing it again stores the same text.
      auto again = sealing::document_text(text);
      if (!again.ok() || again.value() != text) fail("stored text is not in its own form", text);
      // A fresh nonce for every write.
      if (!store.WriteJson("doc", RawJson{text}).ok()) fail("second write failed");
      if (get(path) == first_file) fail("two writes stored the same bytes", first_file);
      break;
    }
  }
  return 0;
}
