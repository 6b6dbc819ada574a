// The sealed settings store: file naming, the sealed format (checked with an
// independent unsealing here), tamper detection, the seal key, ordered whole
// writes under concurrency, and lost directories.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#ifdef _WIN32
#include "platform/crypto.h"
#else
#include <openssl/evp.h>
#endif

#include "platform/files.h"
#include "platform/paths.h"
#include "settings/sealed_store.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// 32 characters, the only length the store accepts; its characters are used as the AES-256 key
// bytes as they stand.
const std::string kKey = "0123456789abcdef0123456789abcdef";

#ifdef _WIN32
// Unseals a stored file with CNG directly, without the store's code (which
// the cross-system check, windows.cross_data, compares with OpenSSL's).
std::optional<std::string> unseal(const std::string& key, const std::string& content) {
  auto raw = sealing::base64_decode(content);
  // 28 bytes = 12 of nonce + 16 of tag; anything shorter cannot hold a sealed document.
  if (!raw.ok() || raw.value().size() < 28) return std::nullopt;
  std::string_view all = raw.value();
  // The first 12 bytes are the nonce; the rest is ciphertext followed by the tag.
  auto opened = platform::crypto::aes256gcm_open(key, all.substr(0, 12), all.substr(12));
  if (!opened.ok() || !opened.value().authentic) return std::nullopt;
  return opened.value().plain;
}
#else
// Unseals a stored file with OpenSSL directly, without the store's code:
// base64 -> nonce(12) | ciphertext | tag(16) -> AES-256-GCM, no AAD.
std::optional<std::string> unseal(const std::string& key, const std::string& content) {
  // EVP_DecodeBlock writes 3 bytes for every 4 characters; the buffer is sized from that, with
  // room to spare.
  std::string raw(content.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                          reinterpret_cast<const unsigned char*>(content.data()), static_cast<int>(content.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  // EVP_DecodeBlock counts each '=' as a decoded zero byte, so the trailing '=' are counted and
  // cut: 84 characters ending in "=" decode to 63 bytes, of which 62 are real.
  for (size_t i = content.size(); i > 0 && content[i - 1] == '='; --i) ++pad;
  raw.resize(static_cast<size_t>(n) - pad);
  if (raw.size() < 28) return std::nullopt;
  auto* in = reinterpret_cast<unsigned char*>(raw.data());
  // ct is the length between the 12-byte nonce and the 16-byte tag.
  size_t ct = raw.size() - 28;
  // One extra byte keeps the buffer non-empty when ct is 0.
  std::string plain(ct + 1, '\0');
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0, fin = 0;
  // GCM's default IV length is 12 bytes, so the nonce is passed as the IV as it is. The tag must
  // be set before DecryptFinal_ex, which fails when the tag does not match; && stops at the first
  // failing step.
  bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), in) &&
            EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(plain.data()), &len, in + 12, static_cast<int>(ct)) &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, in + 12 + ct) &&
            EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) == 1;
  // The context is freed on every path before ok is looked at.
  EVP_CIPHER_CTX_free(c);
  if (!ok) return std::nullopt;
  plain.resize(ct);
  return plain;
}
#endif

// Members are initialized in declaration order: paths is computed from dir and store from paths,
// so they must stay in this order.
struct Home {
  TempDir dir;
  AppPaths paths = paths_under(dir.path());
  SealedStore store{paths.base, paths.cache, kKey};

  // The content of the one damaged copy kept beside `path`, which is removed
  // (so that the next damage is the only one again).
  std::string take_kept_copy(const std::string& path) const {
    std::string head = fs::path(path).filename().string() + ".damaged-";
    std::string content = "(no kept copy)";
    int found = 0;
    for (auto& e : fs::directory_iterator(paths.cache)) {
      // rfind(head, 0) == 0 tests that the name starts with head.
      if (e.path().filename().string().rfind(head, 0) != 0) continue;
      content = read_file(e.path().string());
      fs::remove(e.path());
      ++found;
    }
    // A failed read moves the file aside unchanged: exactly one copy, and nothing left at the
    // original path.
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(fs::exists(path));
    return content;
  }

  std::vector<std::string> cache_files() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(paths.cache)) names.push_back(e.path().filename().string());
    // Sorted so the list can be compared with expected lists whatever the directory order.
    std::sort(names.begin(), names.end());
    return names;
  }
};

Json read_doc(SealedStore& s, const std::string& name) {
  auto r = s.ReadJson(name);
  EXPECT_TRUE(r.ok()) << r.message();
  // On failure a JSON string is returned, so the caller's comparison fails instead of parse
  // throwing.
  return r.ok() ? Json::parse(r.value().text) : Json("read failed");
}

// Permission bits exist on Linux only; Windows files have none to check.
void expect_mode(const std::string& path, int mode) {
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  // 07777 keeps the permission and special bits and drops the file-type bits.
  EXPECT_EQ(static_cast<int>(st.st_mode & 07777), mode) << path;
#endif
}

}  // namespace

TEST(SealedStoreFiles, NamedBySha256OfTheNameInTheCacheDirectory) {
  Home h;
  struct Case {
    std::string name, hex;
  };
  // "configVariables" and "configvariables" differ only in case and are expected to map to
  // different files, so names are taken byte for byte.
  const Case cases[] = {
      {"configVariables", "79715f5e17f89c8e89367732f78dd3e39f8c3f3dad04c5cb8ad7d29c239afbc2"},
      {"CarryCounters", "0a38e86c078dc1b7647af176c12f2a82cdbfe5224c4e17f7be01389baab50b53"},
      {"configvariables", "1141663e6dcc851c8c26a2d8cc74c8c8aad528751773733f58839a19462e5d7e"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  std::vector<std::string> expected_files;
  for (const auto& c : cases) {
    EXPECT_EQ(CalculateHash(c.name), c.hex);
    // json::quote embeds the name as a JSON string, so each document records which name it was
    // written under.
    ASSERT_TRUE(h.store.WriteJson(c.name, RawJson{"{\"who\":" + json::quote(c.name) + "}"}).ok()) << c.name;
    std::string file = platform::join_path(h.paths.cache, c.hex + ".kvn");
    EXPECT_EQ(h.store.file_path(c.name), file);
    expect_mode(file, 0600);  // the user's alone
    // One line of base64, no line break at the end.
    std::string content = read_file(file);
    // Only base64 alphabet characters, so there is no line break anywhere, including at the end.
    EXPECT_EQ(content.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // The sealed text is the document pretty-printed with a one-space indent, not the compact text
    // that was sent.
    EXPECT_EQ(unseal(kKey, content), "{\n \"who\": " + json::quote(c.name) + "\n}");
    expected_files.push_back(c.hex + ".kvn");
  }
  std::sort(expected_files.begin(), expected_files.end());
  // After every write, the cache holds exactly one file per name.
  EXPECT_EQ(h.cache_files(), expected_files);  // no temporary files left behind
  for (const auto& c : cases) EXPECT_EQ(read_doc(h.store, c.name), Json({{"who", c.name}}));
}

TEST(SealedStoreSeal, EveryWriteHasAFreshNonceAndReadsBack) {
  Home h;
  const std::string doc = R"({"kot":41,"next":{"n":1}})";
  ASSERT_TRUE(h.store.WriteJson("CarryCounters", RawJson{doc}).ok());
  std::string first = read_file(h.store.file_path("CarryCounters"));
  ASSERT_TRUE(h.store.WriteJson("CarryCounters", RawJson{doc}).ok());
  std::string second = read_file(h.store.file_path("CarryCounters"));
  // The same document written twice must give different files.
  EXPECT_NE(first, second);
  // 12 nonce bytes are the first 16 base64 characters.
  EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
  // The same plaintext length gives the same sealed length.
  EXPECT_EQ(first.size(), second.size());
  // Both files unseal to the same text, so only the nonce and what follows from it changed.
  EXPECT_EQ(unseal(kKey, first), unseal(kKey, second));
  EXPECT_EQ(read_doc(h.store, "CarryCounters"), Json::parse(doc));
}

TEST(SealedStoreSeal, AnyAlteredCharacterFailsTheReadAndLeavesTheFile) {
  Home h;
  const std::string path = h.store.file_path("configVariables");
  // Listed in value order, so a character's index is its 6-bit value.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 34 + 28 sealed bytes end the text in "=", 33 + 28 in "==": the last
  // data character then carries two or four unused bits, which must be
  // checked as well.
  for (const std::string value : {"0123456789abcdefghijkl", "0123456789abcdefghijk"}) {
    // With the 22-character value, the pretty text is 34 bytes; with 28 bytes of seal that makes
    // 62, and 62 = 3·20 + 2 encodes to 84 characters ending in one "=". With 21 characters it is
    // 61 bytes and ends in "==".
    const std::string doc = "{\"a\":\"" + value + "\"}";
    ASSERT_TRUE(h.store.WriteJson("configVariables", RawJson{doc}).ok());
    const std::string good = read_file(path);
    ASSERT_EQ(good.back(), '=');
    ASSERT_EQ(good[good.size() - 2] == '=', value.size() == 21);
    for (size_t pos = 0; pos < good.size(); ++pos) {
      // The neighbouring alphabet character, one that differs only in the
      // lowest bit, and characters outside the alphabet.
      size_t at = alphabet.find(good[pos]);
      std::vector<char> subs = {'*', ' ', '\n', '=', '-', '_'};
      if (at != std::string::npos) {
        // The next character in value order, wrapping from '/' back to 'A'.
        subs.push_back(alphabet[(at + 1) % 64]);
        // at ^ 1 changes only bit 0 of the 6-bit value; in the last data character that bit is one
        // of the unused bits.
        subs.push_back(alphabet[at ^ 1]);
      } else {
        // For a '=' position, data characters are put in its place.
        subs.push_back('A');
        subs.push_back('g');
      }
      for (char sub : subs) {
        // A substitute equal to the character already there would not alter the file.
        if (sub == good[pos]) continue;
        std::string bad = good;
        bad[pos] = sub;
        write_file(path, bad);
        auto r = h.store.ReadJson("configVariables");
        EXPECT_FALSE(r.ok()) << "position " << pos << " -> '" << sub << "' read back "
                             << (r.ok() ? r.value().text : "");
        // take_kept_copy also removes the copy, so the next substitution again produces exactly
        // one.
        EXPECT_EQ(h.take_kept_copy(path), bad) << "the damaged file was not kept as it was";
      }
    }
    // Each failed read moved the file away, so the good text is written back before reading it
    // again.
    write_file(path, good);
    EXPECT_EQ(read_doc(h.store, "configVariables"), Json({{"a", value}}));
  }
}

TEST(SealedStoreSeal, MalformedContentsFailWithTheirReason) {
  Home h;
  // good is a real sealing of {}, a base for the wrapped, cut and padded cases below.
  ASSERT_TRUE(h.store.WriteJson("doc", RawJson{"{}"}).ok());
  const std::string path = h.store.file_path("doc");
  const std::string good = read_file(path);
  struct Case {
    std::string content, reason;
  };
  const Case cases[] = {
      {"", "too short"},
      {"AAAAAAAAAAAAAA==", "too short"},                        // 10 bytes
      {"AAAAAAAAAAAAAAAAAAAA", "authentication"},               // 15 bytes: no room for a tag
      {good + "\n", "base64"},                                  // trailing line break
      {good.substr(0, 8) + "\r\n" + good.substr(8), "base64"},  // wrapped
      {good.substr(0, good.size() - 1), "base64"},              // cut short
      {good + "====", "base64"},
      {"AA=A", "base64"},  // padding in the middle
      {"A===", "base64"},
      {std::string(good.size(), 'A'), "authentication"},
  };
  // Each case leaves one kept copy, which take_kept_copy removes before the next case.
  for (const auto& c : cases) {
    write_file(path, c.content);
    auto r = h.store.ReadJson("doc");
    ASSERT_FALSE(r.ok()) << "content " << c.content;
    EXPECT_NE(r.message().find(c.reason), std::string::npos) << c.content << " -> " << r.message();
    EXPECT_EQ(h.take_kept_copy(path), c.content);
  }
  // While a damaged copy is kept and nothing replaced it, writes are refused;
  // once the owner chose to start afresh, they are stored again.
  write_file(path + ".damaged-20260101T000000Z", "kept");
  ASSERT_FALSE(h.store.WriteJson("doc", RawJson{R"({"b":2})"}).ok());
  // StartJsonAfresh lifts the refusal; the write that follows is stored and reads back.
  ASSERT_TRUE(h.store.StartJsonAfresh("doc").ok());
  ASSERT_TRUE(h.store.WriteJson("doc", RawJson{R"({"b":2})"}).ok());
  EXPECT_EQ(read_doc(h.store, "doc"), Json({{"b", 2}}));
}

TEST(SealedStoreKey, KeyOfTheWrongLengthRejectsReadsOfFilesAndEveryWrite) {
  Home h;
  ASSERT_TRUE(h.store.WriteJson("configVariables", RawJson{R"({"x":1})"}).ok());
  const std::string sealed = read_file(h.store.file_path("configVariables"));
  // Lengths 0, 31, 33 and 64: only exactly 32 is accepted.
  for (const std::string& key : {std::string(), kKey.substr(0, 31), kKey + "0", kKey + kKey}) {
    SealedStore bad(h.paths.base, h.paths.cache, key);
    auto r = bad.ReadJson("configVariables");
    ASSERT_FALSE(r.ok()) << key.size();
    EXPECT_NE(r.message().find("32 characters"), std::string::npos) << r.message();
    // Neither the message nor any part of it may show the key.
    EXPECT_EQ(r.message().find(kKey.substr(0, 8)), std::string::npos) << "the key must not show";
    Status w = bad.WriteJson("configVariables", RawJson{R"({"x":2})"});
    EXPECT_FALSE(w.ok()) << key.size();
    EXPECT_FALSE(bad.WriteJson("fresh", RawJson{"{}"}).ok());
    // A refused write must not leave a file behind.
    EXPECT_FALSE(fs::exists(bad.file_path("fresh")));
    // No file, nothing to unseal: null, as with any key.
    auto missing = bad.ReadJson("never-written");
    ASSERT_TRUE(missing.ok()) << missing.message();
    // A missing file is checked before the key, so it reads as "null" even with a key of the wrong
    // length.
    EXPECT_EQ(missing.value().text, "null");
  }
  // None of the wrong-length stores altered the file.
  EXPECT_EQ(read_file(h.store.file_path("configVariables")), sealed);

  // A well-formed key of another installation cannot open the file.
  SealedStore other(h.paths.base, h.paths.cache, "ffffffffffffffffffffffffffffffff");
  auto r = other.ReadJson("configVariables");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("authentication"), std::string::npos) << r.message();
  // The key's 32 characters are the AES key bytes as they stand.
  EXPECT_EQ(unseal(kKey, sealed), "{\n \"x\": 1\n}");
}

TEST(SealedStoreDocument, StoredTextHasSortedKeysAtEveryDepthOneMemberALine) {
  Home h;
  const std::string sent =
      R"({"zeta":1,"Alpha":{"b":[1,2,{"y":true,"x":null}],"a":{}},"list":[],"\u00e9":"\u00fc",)"
      R"("a b":"line\nbreak \"q\" \\ \u0001 </>","num":[100,1.5e-7,1e21,-0.5,12345.678,1E2,0.1,-0],"Z":false,)"
      R"("deep":{"k":{"j":[[],[{}]]}}})";
  ASSERT_TRUE(h.store.WriteJson("configVariables", RawJson{sent}).ok());
  const std::string expected =
      "{\n"
      " \"Alpha\": {\n"
      "  \"a\": {},\n"
      "  \"b\": [\n"
      "   1,\n"
      "   2,\n"
      "   {\n"
      "    \"x\": null,\n"
      "    \"y\": true\n"
      "   }\n"
      "  ]\n"
      " },\n"
      " \"Z\": false,\n"
      " \"a b\": \"line\\nbreak \\\"q\\\" \\\\ \\u0001 </>\",\n"
      " \"deep\": {\n"
      "  \"k\": {\n"
      "   \"j\": [\n"
      "    [],\n"
      "    [\n"
      "     {}\n"
      "    ]\n"
      "   ]\n"
      "  }\n"
      " },\n"
      " \"list\": [],\n"
      " \"num\": [\n"
      "  100,\n"
      "  1.5e-7,\n"
      "  1e+21,\n"
      "  -0.5,\n"
      "  12345.678,\n"
      "  100,\n"
      "  0.1,\n"
      "  0\n"
      " ],\n"
      " \"zeta\": 1,\n"
      " \"\xc3\xa9\": \"\xc3\xbc\"\n"
      "}";
  EXPECT_EQ(unseal(kKey, read_file(h.store.file_path("configVariables"))), expected);
  // Read back, it equals what was sent as a JSON value, whatever the layout on disk.
  EXPECT_EQ(read_doc(h.store, "configVariables"), Json::parse(sent));
}

TEST(SealedStoreDocument, OnlyObjectsAreStoredAndOnlyObjectsAreReturned) {
  Home h;
  ASSERT_TRUE(h.store.WriteJson("doc", RawJson{R"({"keep":true})"}).ok());
  const std::string before = read_file(h.store.file_path("doc"));
  // An array, a number, a string, a cut-off object and an object followed by text are each
  // refused.
  for (const std::string bad : {"[1,2]", "42", "\"text\"", "{\"a\":", "{\"a\":1}x"}) {
    Status s = h.store.WriteJson("doc", RawJson{bad});
    EXPECT_FALSE(s.ok()) << bad;
    // A refused write leaves the stored bytes as they were.
    EXPECT_EQ(read_file(h.store.file_path("doc")), before) << bad;
  }
  // Refused writes leave no temporary file in the cache.
  EXPECT_EQ(h.cache_files().size(), 1u);

  // A sealed text that is not an object reads back as null, not a failure.
  for (const std::string plain : {"null", "[1]", "7", "\"x\"", "{\"a\": "}) {
    // sealing::encrypt makes sealed files holding texts that WriteJson itself would refuse.
    auto sealed = sealing::encrypt(kKey, plain);
    ASSERT_TRUE(sealed.ok());
    write_file(h.store.file_path("doc"), sealed.value());
    auto r = h.store.ReadJson("doc");
    ASSERT_TRUE(r.ok()) << plain << ": " << r.message();
    // Even the unparseable "{\"a\": " reads as null rather than as a failure.
    EXPECT_EQ(r.value().text, "null") << plain;
  }
  // null from the page is refused: it would store nothing in place of something.
  const std::string sealed_null = read_file(h.store.file_path("doc"));
  // The sealed null stays as it is: the refused write touched nothing.
  EXPECT_FALSE(h.store.WriteJson("doc", RawJson{"null"}).ok());
  EXPECT_EQ(read_file(h.store.file_path("doc")), sealed_null);
}

TEST(SealedStoreConcurrency, WritesTakeEffectInArrivalOrderAndReadersNeverSeeATornFile) {
  Home h;
  const int kWrites = 200;
  ASSERT_TRUE(h.store.WriteJson("configVariables", RawJson{R"({"seq":-1})"}).ok());

  // The first write is held after it has taken its place until every other
  // write has arrived, so all of them queue up behind it.
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  std::vector<std::uint64_t> places;
  // The hook runs for each write once it has its place in the queue for the name. It records the
  // place, and place 0 then waits until all 200 have arrived, so the rest queue behind it.
  h.store.set_arrival_hook([&](const std::string&, std::uint64_t place) {
    std::unique_lock<std::mutex> lock(mu);
    places.push_back(place);
    ++arrived;
    cv.notify_all();
    // cv.wait releases mu while waiting, so later writers can still record their places.
    if (place == 0) cv.wait(lock, [&] { return arrived == kWrites; });
  });

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::string> reader_faults(3);
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      // Starts at -1, the seq of the document written first.
      int last = -1;
      while (!done.load()) {
        auto got = h.store.ReadJson("configVariables");
        ++reads;
        if (!got.ok()) {
          reader_faults[r] = "read failed: " + got.message();
          return;
        }
        int seq = Json::parse(got.value().text)["seq"].get<int>();
        if (seq < last) {
          reader_faults[r] = "went back from " + std::to_string(last) + " to " + std::to_string(seq);
          return;
        }
        last = seq;
      }
    });
  }

  std::vector<std::thread> writers;
  std::vector<Status> outcomes(kWrites);
  for (int i = 0; i < kWrites; ++i) {
    // Every 37th document is broken: its failure must not hold up the rest.
    std::string doc = i % 37 == 5 ? "{\"seq\":"
                                  : "{\"seq\":" + std::to_string(i) + ",\"pad\":\"" +
                                        std::string(static_cast<size_t>(i * 13 % 500), 'x') + "\"}";
    writers.emplace_back([&, i, doc] { outcomes[i] = h.store.WriteJson("configVariables", RawJson{doc}); });
    std::unique_lock<std::mutex> lock(mu);
    // Writer i+1 starts only after write i has its place, so places must follow i.
    cv.wait(lock, [&] { return arrived == i + 1; });  // write i has its place before i+1 starts
  }
  for (auto& t : writers) t.join();
  // Readers stop only after every writer has finished, so they see the whole sequence.
  done = true;
  for (auto& t : readers) t.join();

  for (int i = 0; i < kWrites; ++i) EXPECT_EQ(outcomes[i].ok(), i % 37 != 5) << i << " " << outcomes[i].message();
  for (int i = 0; i < kWrites; ++i) EXPECT_EQ(places[i], static_cast<std::uint64_t>(i));
  for (auto& f : reader_faults) EXPECT_EQ(f, "");
  EXPECT_GT(reads.load(), 0);
  // The last write, 199, is not broken (199 mod 37 = 14), so it wins.
  EXPECT_EQ(read_doc(h.store, "configVariables")["seq"], kWrites - 1);
  EXPECT_EQ(h.cache_files().size(), 1u);  // no temporary file left
  auto text = unseal(kKey, read_file(h.store.file_path("configVariables")));
  ASSERT_TRUE(text);
  EXPECT_EQ(Json::parse(*text)["seq"], kWrites - 1);

  // The queue of a name starts afresh once it has drained.
  h.store.set_arrival_hook([&](const std::string&, std::uint64_t place) { EXPECT_EQ(place, 0u); });
  EXPECT_TRUE(h.store.WriteJson("configVariables", RawJson{R"({"seq":1000})"}).ok());
}

TEST(SealedStoreDirectories, LostCacheOrBaseDirectoryIsMadeAgain) {
  Home h;
  ASSERT_TRUE(h.store.WriteJson("configVariables", RawJson{R"({"a":1})"}).ok());
  expect_mode(h.paths.cache, 0700);

  // With the cache gone, a read finds no file and answers null, making the directory again with
  // mode 0700.
  fs::remove_all(h.paths.cache);
  auto r = h.store.ReadJson("configVariables");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r.value().text, "null");
  EXPECT_TRUE(fs::is_directory(h.paths.cache));
  expect_mode(h.paths.cache, 0700);

  fs::remove_all(h.paths.base);
  // The base directory is made again by a write as well, also with mode 0700.
  ASSERT_TRUE(h.store.WriteJson("configVariables", RawJson{R"({"a":2})"}).ok());
  expect_mode(h.paths.base, 0700);
  EXPECT_EQ(read_doc(h.store, "configVariables"), Json({{"a", 2}}));
}

TEST(SealedStoreDirectories, DirectoryThatCannotBeMadeFailsTheCallAndTheProgramGoesOn) {
  Home h;
  // A plain file where the base directory belongs.
  write_file(h.paths.base, "not a directory");
  auto r = h.store.ReadJson("configVariables");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("Failed to create base directory: ", 0), 0u) << r.message();
  Status w = h.store.WriteJson("configVariables", RawJson{"{}"});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.message().rfind("Failed to create base directory: ", 0), 0u) << w.message();
  // The plain file in the way is left untouched.
  EXPECT_EQ(read_file(h.paths.base), "not a directory");
}

TEST(SealedStoreFiles, UnreadableOrUnwritablePathFailsWithTheSystemsReason) {
  Home h;
  // A read of a name never written answers null and makes the directories.
  ASSERT_TRUE(h.store.ReadJson("x").ok());  // makes the directories
  // A directory standing where the file belongs can be neither read as the
  // document nor replaced by it.
  fs::create_directory(h.store.file_path("doc"));
  auto r = h.store.ReadJson("doc");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find(h.store.file_path("doc")), std::string::npos) << r.message();
  // The message names the path and gives the system's reason.
  EXPECT_NE(r.message().find(is_a_directory_text()), std::string::npos) << r.message();
  Status w = h.store.WriteJson("doc", RawJson{"{}"});
  ASSERT_FALSE(w.ok());
  // The write fails at the rename into place; the cache then holds only the directory's entry, so
  // no temporary file is left.
  EXPECT_NE(w.message().find("rename"), std::string::npos) << w.message();
  EXPECT_EQ(h.cache_files(), std::vector<std::string>{CalculateHash("doc") + ".kvn"});
  EXPECT_TRUE(fs::is_directory(h.store.file_path("doc")));
}

TEST(SealedStoreBridge, DocumentsTravelThroughTheHostUnderTheDeploymentKey) {
  TempDir home;
  const std::string key = "fedcba9876543210fedcba9876543210";
  // The key is set only around the start of the process; later calls still use the key it started
  // with.
  set_env("PELMORA_SEAL_KEY", key);
  ServeProcess serve(home.path());
  unset_env("PELMORA_SEAL_KEY");
  auto [s1, b1] = serve.bridge(R"({"object":"UtilsCollection","method":"ReadJson","args":["CarryCounters"]})");
  EXPECT_EQ(s1, 200);
  // A name never written reads back as a null result, not an error.
  EXPECT_EQ(Json::parse(b1), Json::parse(R"({"result":null})"));
  auto [s2, b2] =
      serve.bridge(R"({"object":"UtilsCollection","method":"WriteJson","args":["CarryCounters",{"kot":7,"a":[1]}]})");
  EXPECT_EQ(s2, 200);
  EXPECT_EQ(Json::parse(b2).count("error"), 0u) << b2;
  auto [s3, b3] = serve.bridge(R"({"object":"UtilsCollection","method":"ReadJson","args":["CarryCounters"]})");
  EXPECT_EQ(Json::parse(b3), Json::parse(R"({"result":{"a":[1],"kot":7}})")) << b3;
  auto [s4, b4] = serve.bridge(R"({"object":"UtilsCollection","method":"WriteJson","args":["CarryCounters",[1]]})");
  // An array is refused with this exact message.
  EXPECT_EQ(Json::parse(b4)["error"], "the document must be a JSON object") << b4;

  std::string file = platform::join_path(paths_under(home.path()).cache, CalculateHash("CarryCounters") + ".kvn");
  // The file is sealed under the deployment key, not the test key, with keys sorted.
  EXPECT_EQ(unseal(key, read_file(file)), "{\n \"a\": [\n  1\n ],\n \"kot\": 7\n}");
}

TEST(SealedStoreDirectories, CallsRacingToRemakeTheCacheDirectoryAllSucceed) {
  Home h;
  ASSERT_TRUE(h.store.WriteJson("doc", RawJson{R"({"a":1})"}).ok());
  for (int round = 0; round < 40; ++round) {
    fs::remove_all(h.paths.cache);
    // The cache is removed before all four callers are released together, so they race to make it
    // again.
    std::latch start(4);
    std::vector<std::string> faults(4);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&, t] {
        start.arrive_and_wait();
        Status s =
            t % 2 ? h.store.WriteJson("doc" + std::to_string(t), RawJson{"{}"}) : h.store.ReadJson("doc").status();
        if (!s.ok()) faults[t] = s.message();
      });
    }
    for (auto& c : callers) c.join();
    // ASSERT ends the test at the first round with a failure.
    for (auto& f : faults) ASSERT_EQ(f, "") << "round " << round;
  }
}
