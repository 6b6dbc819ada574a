/*
 * Seals named JSON settings documents into one file per name in the cache directory and reads them
 * back. A write turns the document into canonical text (sorted keys, fixed indent, numbers spelled
 * as doubles), seals it with AES-256-GCM under a fresh random nonce, and base64-encodes the nonce,
 * ciphertext and tag together; a read reverses these steps. Writes of one name pass through
 * in_turn, a ticket queue per name guarded by queues_mu_, so they land in arrival order and
 * replace the file atomically. A file that does not open is moved aside under a time-stamped name.
 * While that damaged copy is unresolved, reads fail and WriteJson is refused until StartJsonAfresh
 * or RestoreSealed stores a file again.
 */
#include "settings/sealed_store.h"

#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"

#ifndef PELMORA_DEFAULT_SEAL_KEY
#error "PELMORA_DEFAULT_SEAL_KEY must be defined by the build"
#endif

namespace pelmora {

namespace {

using platform::crypto::kAesKeySize;
using platform::crypto::kGcmNonceSize;
using platform::crypto::kGcmTagSize;
// Deeper documents are refused rather than risk the stack; the page's
// settings are a handful of levels deep.
constexpr int kMaxDepth = 512;

}  // namespace

// Each digest byte gives two hex digits, high nibble first: 0x3f gives "3f", so the 32 bytes give
// 64 characters.
std::string CalculateHash(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : platform::crypto::sha256(text)) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

namespace sealing {

namespace {

using Json = nlohmann::json;

// Writes v at the given depth, one space of indent per level. It returns false once nesting passes
// kMaxDepth; the caller then discards the partly written text. Null and any kind not handled below
// are written as null.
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
        // The comma goes after every member except the last.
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
      // Integers are spelled as doubles, so an integer 3 gets the same text as the page's 3.
      json::append_number(out, static_cast<double>(v.get<std::int64_t>()));
      return true;
    case Json::value_t::number_unsigned:
      json::append_number(out, static_cast<double>(v.get<std::uint64_t>()));
      return true;
    case Json::value_t::number_float: json::append_number(out, v.get<double>()); return true;
    default: out += "null"; return true;
  }
}

// Maps a base64 character to its 6-bit value ('A' is 0, 'a' is 26, '0' is 52), or -1 for anything
// else. Padding is handled by the caller before this is reached.
int decode_char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Only the byte length is checked, not the content.
Status check_key(std::string_view key) {
  if (key.size() != kAesKeySize) return Status::Error("the seal key must be exactly 32 characters long");
  return Status::Ok();
}

}  // namespace

// Parses and re-emits the text so that equal documents are stored as equal text. A top-level
// array, string or number is refused. Null passes as the text "null", which WriteJson then
// refuses.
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

// Packs three bytes into 24 bits and emits four 6-bit characters. A tail of one byte gives two
// characters plus "==", and a tail of two gives three plus "=". For example, "M" (0x4D) gives
// "TQ==".
std::string base64_encode(std::string_view in) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((in.size() + 2) / 3));
  size_t i = 0;
  auto byte = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(in[at])); };
  for (; i + 3 <= in.size(); i += 3) {
    unsigned triple = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(triple >> shift) & 63]);
  }
  if (size_t rest = in.size() - i) {
    unsigned triple = (byte(i) << 16) | (rest == 2 ? byte(i + 1) << 8 : 0);
    out.push_back(kAlphabet[(triple >> 18) & 63]);
    out.push_back(kAlphabet[(triple >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(triple >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Works in groups of four; '=' is accepted only in the last group, at positions 2 and 3. A failure
// reports a byte offset: a 10-character text fails at 8, where the incomplete group starts.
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
        // A padded position counts as zero bits, so the triple is built the same way as for a full
        // group.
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
    // Two pads keep one byte, one pad keeps two, and none keeps all three.
    out.push_back(static_cast<char>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<char>((triple >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(triple & 0xFF));
  }
  return out;
}

// A fresh random nonce is drawn on every call, so sealing the same text twice gives different
// files. The nonce goes first in the output, which is where decrypt looks for it.
Result<std::string> encrypt(std::string_view key, std::string_view plain) {
  if (Status s = check_key(key); !s.ok()) return s;
  std::string nonce(kGcmNonceSize, '\0');
  if (!platform::crypto::random_bytes(nonce.data(), nonce.size()).ok())
    return Status::Error("the random source gave no nonce");
  auto sealed = platform::crypto::aes256gcm_seal(key, nonce, plain);
  if (!sealed.ok()) return sealed.status();
  return base64_encode(nonce + sealed.value());
}

Result<std::string> decrypt(std::string_view key, std::string_view text) {
  if (Status s = check_key(key); !s.ok()) return s;
  auto raw = base64_decode(text);
  if (!raw.ok()) return raw.status();
  std::string_view sealed = raw.value();
  // Anything shorter cannot even hold the nonce.
  if (sealed.size() < kGcmNonceSize) return Status::Error("the sealed file is too short");
  auto opened = platform::crypto::aes256gcm_open(key, sealed.substr(0, kGcmNonceSize), sealed.substr(kGcmNonceSize));
  if (!opened.ok()) return opened.status();
  // A call that ran but did not verify is reported apart from a failure of the call itself.
  if (!opened.value().authentic)
    return Status::Error("the sealed file failed authentication (altered, or sealed with another key)");
  return std::move(opened.value().plain);
}

}  // namespace sealing

SealedStore::SealedStore(std::string base_dir, std::string cache_dir, std::string key, logging::Log log)
    : base_(std::move(base_dir)), cache_(std::move(cache_dir)), key_(std::move(key)), log_(std::move(log)) {}

// An unset or empty PELMORA_SEAL_KEY falls back to the value given by the build.
std::string SealedStore::configured_key() {
  if (const char* k = std::getenv("PELMORA_SEAL_KEY"); k && *k) return k;
  return PELMORA_DEFAULT_SEAL_KEY;
}

// The name is hashed, so any name, slashes included, maps to a fixed-length file name in the cache
// directory.
std::string SealedStore::file_path(const std::string& name) const {
  return platform::join_path(cache_, CalculateHash(name) + ".kvn");
}

void SealedStore::set_arrival_hook(std::function<void(const std::string&, std::uint64_t)> hook) {
  arrival_hook_ = std::move(hook);
}

// A directory that cannot be made fails the call; the program keeps running
// so the page keeps its unsaved work.
Status SealedStore::make_directories() const {
  // The base directory is made first, then the cache directory; the first failure ends the call.
  for (const std::string* dir : {&base_, &cache_}) {
    std::string err = platform::ensure_directory(*dir);
    // Another call may have made it between the check and the mkdir.
    if (!err.empty() && platform::is_directory(*dir)) err.clear();
    if (!err.empty()) {
      std::string text = "Failed to create base directory: " + err;
      log_.std_log(text);
      return Status::Error(text);
    }
  }
  return Status::Ok();
}

// A reader sees the old file or the new one, never part of one, and a crash
// mid-write leaves the previous document in place.
Status SealedStore::replace_file(const std::string& path, const std::string& content) const {
  return platform::replace_file_atomically(path, content, 0600);
}

namespace {

// Damaged copies are named "<hash>.kvn.damaged-<stamp>", with "-n" added when the name is taken.
// Temporary files are recognised by kTempMark appearing anywhere in their name.
constexpr std::string_view kDamagedMark = ".damaged-";
constexpr std::string_view kTempMark = ".kvn.tmp-";

// Treats a path as existing unless the read fails as not found, so a path that cannot be read
// still counts as taken.
bool path_exists(const std::string& path) {
  platform::FileError e;
  return platform::read_whole_file(path, &e, 0).has_value() || !e.not_found;
}

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

// Takes a ticket under queues_mu_, then runs the hook and meanwhile without the lock, and waits
// until serving reaches that ticket. work also runs unlocked, so other names and later arrivals
// can still queue. Afterwards serving moves on, and the entry is erased once no ticket is left, so
// the next caller starts again at place 0. The queue pointer stays valid because std::map elements
// do not move and an entry is erased only when no ticket holder remains. Three writes get places
// 0, 1 and 2 and run in that order.
Status SealedStore::in_turn(const std::string& name, const std::function<Status()>& work,
                            const std::function<void()>& meanwhile) {
  WriteQueue* queue;
  std::uint64_t place;
  {
    std::lock_guard<std::mutex> lock(queues_mu_);
    queue = &queues_[name];
    place = queue->next++;
  }
  if (arrival_hook_) arrival_hook_(name, place);
  if (meanwhile) meanwhile();
  std::unique_lock<std::mutex> lock(queues_mu_);
  queue->turn.wait(lock, [&] { return queue->serving == place; });
  lock.unlock();
  Status outcome = work();
  lock.lock();
  ++queue->serving;
  if (queue->serving == queue->next) queues_.erase(name);  // nobody waits on it any more
  else queue->turn.notify_all();
  return outcome;
}

// A live file under the hashed name means nothing is unresolved. Otherwise the damaged copy whose
// name is greatest in byte order is returned. A directory that cannot be listed counts as no
// damage.
std::optional<std::string> SealedStore::unresolved_damage(const std::string& name) const {
  std::string file = CalculateHash(name) + ".kvn";
  auto entries = platform::list_directory(cache_, nullptr);
  if (!entries) return std::nullopt;
  std::string newest;
  for (const auto& e : *entries) {
    if (e.name == file) return std::nullopt;  // something has replaced it
    if (starts_with(e.name, file + std::string(kDamagedMark)) && e.name > newest) newest = e.name;
  }
  if (newest.empty()) return std::nullopt;
  return platform::join_path(cache_, newest);
}

// why is added in brackets only when it is not empty; check_not_damaged passes it empty.
std::string SealedStore::damaged_text(const std::string& name, const std::string& kept, const std::string& why) const {
  std::string text = "The saved settings \"" + name + "\" are damaged and could not be read";
  if (!why.empty()) text += " (" + why + ")";
  return text + ". The damaged file is kept as " + kept +
         ". Restore them from a backup, or choose to start again with default settings.";
}

Status SealedStore::check_not_damaged(const std::string& name) const {
  if (auto kept = unresolved_damage(name)) return Status::Error("Not saved: " + damaged_text(name, *kept, ""));
  return Status::Ok();
}

// Only plain files are removed; a failed listing or removal is passed over silently.
void SealedStore::remove_leftovers() const {
  auto entries = platform::list_directory(cache_, nullptr);
  if (!entries) return;
  for (const auto& e : *entries)
    if (!e.is_directory && e.name.find(kTempMark) != std::string::npos)
      platform::remove_file(platform::join_path(cache_, e.name));
}

// A missing file reads as null, unless a damaged copy is waiting, in which case the read fails. A
// file that does not open is moved aside in the name's turn, and the read fails with where it
// went.
Result<RawJson> SealedStore::ReadJson(const std::string& name) {
  if (Status s = make_directories(); !s.ok()) return s;
  std::string path = file_path(name);
  platform::FileError error;
  auto read = platform::read_whole_file(path, &error);
  if (!read) {
    if (!error.not_found) return Status::Error(error.text);
    if (auto kept = unresolved_damage(name)) return Status::Error(damaged_text(name, *kept, ""));
    return RawJson{"null"};
  }
  const std::string& content = *read;

  auto plain = sealing::decrypt(key_, content);
  if (!plain.ok()) {
    // A key of the wrong length is the build's fault, not the file's.
    if (key_.size() != kAesKeySize) return plain.status();
    // Set the file aside in the name's turn, and only if it is still the
    // same bytes: a write may have replaced it since it was read.
    std::string kept;
    Status moved = in_turn(name, [&]() -> Status {
      auto again = platform::read_whole_file(path, nullptr);
      // If the file is gone or changed since the first read, nothing is moved and kept stays
      // empty.
      if (!again || *again != content) return Status::Ok();
      std::string target = path + std::string(kDamagedMark) + logging::file_stamp(std::time(nullptr));
      // Moves within the same stamp get "-2", "-3" and so on, until an unused name is found.
      for (int n = 2; path_exists(target); ++n)
        target = path + std::string(kDamagedMark) + logging::file_stamp(std::time(nullptr)) + "-" + std::to_string(n);
      if (Status m = platform::move_path(path, target); !m.ok()) return m;
      kept = target;
      return Status::Ok();
    });
    if (!moved.ok()) return Status::Error(damaged_text(name, path, plain.message()) + " (" + moved.message() + ")");
    if (kept.empty()) return ReadJson(name);  // replaced meanwhile: read what is there now
    log_.std_log("settings " + name + " unreadable (" + plain.message() + "), kept as " + kept);
    return Status::Error(damaged_text(name, kept, plain.message()));
  }
  const std::string& text = plain.value();
  size_t first = text.find_first_not_of(" \t\r\n");
  // Only text that starts with '{' and parses counts as a document; an empty text, or one that is
  // not an object, reads as null.
  if (first == std::string::npos || text[first] != '{' || !json::is_valid(text)) return RawJson{"null"};
  return RawJson{text};
}

Status SealedStore::WriteJson(const std::string& name, const RawJson& document) {
  // The place in the name's queue is taken at arrival: that is the order
  // writes take effect in. Encoding and sealing need no turn.
  Result<std::string> sealed = Status::Error("not sealed");
  // seal runs as in_turn's meanwhile: after the place is taken, outside the lock, while earlier
  // writes may still be running.
  auto seal = [&] {
    auto text = sealing::document_text(document.text);
    // A JSON null document encodes as "null" and is refused here, so a stored file always holds an
    // object.
    if (text.ok() && text.value() == "null") text = Status::Error("the document must be a JSON object, not null");
    sealed = text.ok() ? sealing::encrypt(key_, text.value()) : Result<std::string>(text.status());
  };
  return in_turn(
      name,
      [&]() -> Status {
        // A sealing failure is returned only when the turn comes, so serving still advances past
        // this write.
        if (!sealed.ok()) return sealed.status();
        if (Status s = make_directories(); !s.ok()) return s;
        // The damage check runs inside the turn, so it also sees a damaged file that a read moved
        // aside just before.
        if (Status s = check_not_damaged(name); !s.ok()) return s;
        return replace_file(file_path(name), sealed.value());
      },
      seal);
}

// Seals "{}" before taking a turn. In the turn it writes only while the damage is still
// unresolved, so a write or restore that got in first is not overwritten.
Status SealedStore::StartJsonAfresh(const std::string& name) {
  auto sealed = sealing::encrypt(key_, "{}");
  return in_turn(name, [&]() -> Status {
    if (!sealed.ok()) return sealed.status();
    if (!unresolved_damage(name)) return Status::Ok();
    return replace_file(file_path(name), sealed.value());
  });
}

// The backup bytes are opened first, only to prove they match the key, and are then stored exactly
// as given, not re-sealed. There is no damage check, so this also replaces the file of a damaged
// name.
Status SealedStore::RestoreSealed(const std::string& name, const std::string& sealed) {
  if (auto plain = sealing::decrypt(key_, sealed); !plain.ok())
    return Status::Error("the backup's copy of \"" + name + "\" is damaged too (" + plain.message() + ")");
  return in_turn(name, [&]() -> Status {
    if (Status s = make_directories(); !s.ok()) return s;
    return replace_file(file_path(name), sealed);
  });
}

}  // namespace pelmora
