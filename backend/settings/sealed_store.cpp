#include "settings/sealed_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "app/json_text.h"
#include "app/log.h"
#include "app/paths.h"

#ifndef PELMORA_DEFAULT_SEAL_KEY
#error "PELMORA_DEFAULT_SEAL_KEY must be defined by the build"
#endif

namespace pelmora {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Deeper documents are refused rather than risk the stack; the page's
// settings are a handful of levels deep.
constexpr int kMaxDepth = 512;

std::string errno_text(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string CalculateHash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

namespace sealing {

namespace {

using Json = nlohmann::json;

bool emit(std::string& out, const Json& v, int depth) {
  if (depth > kMaxDepth) return false;
  auto indent = [&out](int n) { out.append(static_cast<size_t>(n), ' '); };
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return true;
      }
      // The object's members live in a std::map, so they come out in
      // ascending byte order of their keys.
      out += "{\n";
      size_t i = 0;
      for (const auto& [key, child] : v.items()) {
        indent(depth + 1);
        json::append_string(out, key);
        out += ": ";
        if (!emit(out, child, depth + 1)) return false;
        out += ++i < v.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += '}';
      return true;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return true;
      }
      out += "[\n";
      size_t i = 0;
      for (const auto& child : v) {
        indent(depth + 1);
        if (!emit(out, child, depth + 1)) return false;
        out += ++i < v.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += ']';
      return true;
    }
    case Json::value_t::string: json::append_string(out, v.get_ref<const std::string&>()); return true;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return true;
    // Every number is a double on the page; spell it as the page does.
    case Json::value_t::number_integer:
      json::append_number(out, static_cast<double>(v.get<std::int64_t>()));
      return true;
    case Json::value_t::number_unsigned:
      json::append_number(out, static_cast<double>(v.get<std::uint64_t>()));
      return true;
    case Json::value_t::number_float: json::append_number(out, v.get<double>()); return true;
    default: out += "null"; return true;
  }
}

int decode_char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

Status check_key(std::string_view key) {
  if (key.size() != kKeySize) return Status::Error("the seal key must be exactly 32 characters long");
  return Status::Ok();
}

}  // namespace

Result<std::string> document_text(std::string_view document) {
  Json parsed;
  try {
    parsed = Json::parse(document.begin(), document.end());
  } catch (const Json::exception& e) {
    return Status::Error(std::string("the document is not valid JSON: ") + e.what());
  }
  if (!parsed.is_object() && !parsed.is_null()) return Status::Error("the document must be a JSON object");
  std::string out;
  if (!emit(out, parsed, 0)) return Status::Error("the document is nested too deeply");
  return out;
}

std::string base64_encode(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(in), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  auto bad = [](size_t at) {
    return Status::Error("the sealed file is not valid base64 (at byte " + std::to_string(at) + ")");
  };
  if (text.size() % 4 != 0) return bad(text.size() - text.size() % 4);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      unsigned char c = static_cast<unsigned char>(text[i + j]);
      if (c == '=' && last && j >= 2) {
        // Padding: only the last one or two characters, and nothing after.
        if (j == 2 && text[i + 3] != '=') return bad(i + j);
        v[j] = 0;
        ++pad;
        continue;
      }
      v[j] = decode_char(c);
      if (v[j] < 0) return bad(i + j);
    }
    unsigned triple = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    // Bits that fall beyond the last byte must be zero, or two texts would
    // decode to the same bytes and an altered file could pass unnoticed.
    if (pad == 2 && (triple & 0xFFFF) != 0) return bad(i + 1);
    if (pad == 1 && (triple & 0xFF) != 0) return bad(i + 2);
    out.push_back(static_cast<char>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<char>((triple >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(triple & 0xFF));
  }
  return out;
}

Result<std::string> encrypt(std::string_view key, std::string_view plain) {
  if (Status s = check_key(key); !s.ok()) return s;
  if (plain.size() > static_cast<size_t>(INT_MAX) - 64) return Status::Error("the document is too large to seal");
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  if (RAND_bytes(out, kNonceSize) != 1) return Status::Error("the random source gave no nonce");
  CipherCtx c;
  int len = 0, fin = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), out) != 1 ||
      EVP_EncryptUpdate(c.ctx, out + kNonceSize, &len, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, out + kNonceSize + len, &fin) != 1 || static_cast<size_t>(len + fin) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + plain.size()) != 1)
    return Status::Error("sealing the document failed");
  return base64_encode(sealed);
}

Result<std::string> decrypt(std::string_view key, std::string_view text) {
  if (Status s = check_key(key); !s.ok()) return s;
  auto raw = base64_decode(text);
  if (!raw.ok()) return raw.status();
  const std::string& sealed = raw.value();
  if (sealed.size() < kNonceSize) return Status::Error("the sealed file is too short");
  const auto failed = Status::Error("the sealed file failed authentication (altered, or sealed with another key)");
  if (sealed.size() < kNonceSize + kTagSize) return failed;
  size_t n = sealed.size() - kNonceSize - kTagSize;
  const auto* in = bytes(sealed);
  std::string plain(n, '\0');
  unsigned char dummy = 0;
  auto* out = n ? reinterpret_cast<unsigned char*>(plain.data()) : &dummy;
  std::array<unsigned char, kTagSize> tag;
  std::memcpy(tag.data(), in + kNonceSize + n, kTagSize);
  CipherCtx c;
  int len = 0, fin = 0;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), in) != 1 ||
      EVP_DecryptUpdate(c.ctx, out, &len, in + kNonceSize, static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
    return Status::Error("unsealing the document failed");
  if (EVP_DecryptFinal_ex(c.ctx, out + len, &fin) != 1) return failed;
  return plain;
}

}  // namespace sealing

SealedStore::SealedStore(std::string base_dir, std::string cache_dir, std::string key)
    : base_(std::move(base_dir)), cache_(std::move(cache_dir)), key_(std::move(key)) {}

std::string SealedStore::configured_key() {
  if (const char* k = std::getenv("PELMORA_SEAL_KEY"); k && *k) return k;
  return PELMORA_DEFAULT_SEAL_KEY;
}

std::string SealedStore::file_path(const std::string& name) const {
  std::string dir = cache_;
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir + CalculateHash(name) + ".kvn";
}

void SealedStore::set_arrival_hook(std::function<void(const std::string&, std::uint64_t)> hook) {
  arrival_hook_ = std::move(hook);
}

// A directory that cannot be made fails the call; the program keeps running
// so the page keeps its unsaved work.
Status SealedStore::make_directories() const {
  for (const std::string* dir : {&base_, &cache_}) {
    std::string err = ensure_directory(*dir);
    // Another call may have made it between the check and the mkdir.
    struct stat st {};
    if (!err.empty() && ::stat(dir->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) err.clear();
    if (!err.empty()) {
      std::string text = "Failed to create base directory: " + err;
      logging::std_log(text);
      return Status::Error(text);
    }
  }
  return Status::Ok();
}

// Writes a temporary file beside the target and renames it over the target,
// so a reader sees the old file or the new one, never part of one, and a
// crash mid-write leaves the previous document in place.
Status SealedStore::replace_file(const std::string& path, const std::string& content) const {
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Status::Error(errno_text("open", tmp, errno));
  auto fail = [&](const char* op, const std::string& what) {
    Status s = Status::Error(errno_text(op, what, errno));
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return s;
  };
  if (::fchmod(fd, 0644) != 0) return fail("chmod", tmp);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return fail("write", tmp);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync", tmp);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail("close", tmp);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename", path);
  // Make the rename itself durable; a failure here loses nothing written.
  if (int dfd = ::open(cache_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::Ok();
}

Result<RawJson> SealedStore::ReadJson(const std::string& name) {
  if (Status s = make_directories(); !s.ok()) return s;
  std::string path = file_path(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return RawJson{"null"};
    return Status::Error(errno_text("open", path, errno));
  }
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Status s = Status::Error(errno_text("read", path, errno));
      ::close(fd);
      return s;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);

  auto plain = sealing::decrypt(key_, content);
  if (!plain.ok()) return plain.status();
  const std::string& text = plain.value();
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '{' || !json::is_valid(text)) return RawJson{"null"};
  return RawJson{text};
}

Status SealedStore::WriteJson(const std::string& name, const RawJson& document) {
  // Take a place in this name's queue first: that is the order writes take
  // effect in.
  WriteQueue* queue;
  std::uint64_t place;
  {
    std::lock_guard<std::mutex> lock(queues_mu_);
    queue = &queues_[name];
    place = queue->next++;
  }
  if (arrival_hook_) arrival_hook_(name, place);

  // Encoding and sealing need no turn.
  Status outcome;
  auto text = sealing::document_text(document.text);
  Result<std::string> sealed = text.ok() ? sealing::encrypt(key_, text.value()) : Result<std::string>(text.status());

  std::unique_lock<std::mutex> lock(queues_mu_);
  queue->turn.wait(lock, [&] { return queue->serving == place; });
  lock.unlock();
  if (!sealed.ok()) {
    outcome = sealed.status();
  } else if (Status s = make_directories(); !s.ok()) {
    outcome = s;
  } else {
    outcome = replace_file(file_path(name), sealed.value());
  }
  lock.lock();
  ++queue->serving;
  if (queue->serving == queue->next) queues_.erase(name);  // nobody waits on it any more
  else queue->turn.notify_all();
  return outcome;
}

}  // namespace pelmora
