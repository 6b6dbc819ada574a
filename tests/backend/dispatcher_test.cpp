// Argument conversion, rejection without running the method, result
// encoding, and raw JSON text kept as sent.
#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "base/bridge_call.h"
#include "base/json_text.h"
#include "csvio/product_update.h"

using namespace pelmora;

namespace {

struct Fixture {
  Dispatcher d;
  std::atomic<int> runs{0};
  std::string seen;
  Fixture() {
    d.bind("T", "Id", [this](Id id) {
      ++runs;
      seen = std::to_string(id.value);
    });
    d.bind("T", "Bytes", [this](Bytes b) {
      ++runs;
      seen.clear();
      for (auto v : b) seen += std::to_string(v) + ",";
    });
    d.bind("T", "Three", [this](std::string a, double b, bool c) {
      ++runs;
      seen = a + "|" + json::number(b) + "|" + (c ? "true" : "false");
      return Status::Ok();
    });
    d.bind("T", "Doc", [this](std::string name, RawJson doc) {
      ++runs;
      return Result<RawJson>(RawJson{"{\"name\":" + json::quote(name) + ",\"doc\":" + doc.text + "}"});
    });
    d.bind("T", "Fail", [this] {
      ++runs;
      return Status::Error("it broke");
    });
    d.bind("T", "Count", [] { return std::int64_t{42}; });
    d.bind("T", "Texts", [](std::vector<std::string> v) { return std::optional<std::vector<std::string>>(v); });
    d.bind("T", "Updates", [this](std::vector<ProductUpdate> v) {
      ++runs;
      seen.clear();
      for (auto& u : v)
        seen += u.Name + "/" + u.Description + "/" + std::to_string(u.CategoryID) + "/" + u.Data.text + ";";
    });
  }
};

}  // namespace

TEST(Dispatcher, RejectsBadArgumentsWithoutRunningTheMethod) {
  Fixture f;
  struct Case {
    const char* method;
    const char* args;
  } cases[] = {
      {"Id", "[]"},                      // one too few
      {"Id", "[1, 2]"},                  // one too many
      {"Id", "[-1]"},                    // negative id
      {"Id", "[1.5]"},                   // fractional id
      {"Id", "[1e2]"},                   // exponent is not a whole-number id
      {"Id", "[\"7\"]"},                 // a text is not an id
      {"Id", "[18446744073709551616]"},  // beyond 64 bits
      {"Bytes", "[[1, 256]]"},           // byte above 255
      {"Bytes", "[[-1]]"},
      {"Bytes", "[[1.5]]"},
      {"Bytes", "[\"AAEC\"]"},
      {"Three", "[1, 2, true]"},  // number where a text belongs
      {"Three", "[\"a\", \"2\", true]"},
      {"Three", "[\"a\", 2, 1]"},  // number where a boolean belongs
      {"Updates", "[[{\"Name\": 5}]]"},
      {"Id", "not json"},
      {"Id", "[1,]"},
  };
  for (auto& c : cases) {
    Reply r = f.d.call("T", c.method, c.args);
    EXPECT_FALSE(r.ok) << c.method << " " << c.args;
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ(f.runs.load(), 0);
  EXPECT_FALSE(f.d.call("T", "Nope", "[]").ok);
  EXPECT_FALSE(f.d.call("Other", "Id", "[1]").ok);
}

TEST(Dispatcher, ConvertsArgumentsInOrder) {
  Fixture f;
  EXPECT_TRUE(f.d.call("T", "Id", "[18446744073709551615]").ok);
  EXPECT_EQ(f.seen, "18446744073709551615");
  EXPECT_TRUE(f.d.call("T", "Bytes", "[[0, 27, 255]]").ok);
  EXPECT_EQ(f.seen, "0,27,255,");
  EXPECT_TRUE(f.d.call("T", "Three", R"(["caf\u00e9 \"x\"", 12.5, true])").ok);
  EXPECT_EQ(f.seen, "café \"x\"|12.5|true");
  // null converts to the zero value, as the page's callers rely on.
  EXPECT_TRUE(f.d.call("T", "Three", "[null, null, null]").ok);
  EXPECT_EQ(f.seen, "|0|false");
  EXPECT_TRUE(f.d.call("T", "Updates",
                       R"([[{"name":"Tea","DESCRIPTION":"hot","CategoryID":3,"Data":{"b":1, "a":[1.0]},"extra":1}]])")
                  .ok);
  EXPECT_EQ(f.seen, "Tea/hot/3/{\"b\":1, \"a\":[1.0]};");
}

TEST(Dispatcher, EncodesResultsAndFailures) {
  Fixture f;
  Reply r = f.d.call("T", "Fail", "[]");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "it broke");
  r = f.d.call("T", "Three", R"(["a", 1, false])");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.result, "null");
  EXPECT_EQ(f.d.call("T", "Count", "[]").result, "42");
  EXPECT_EQ(f.d.call("T", "Texts", "[[]]").result, "null");  // an empty text list is null
  EXPECT_EQ(f.d.call("T", "Texts", R"([["a","b"]])").result, R"(["a","b"])");
  // A document keeps its exact text: key order, spacing, number spelling.
  r = f.d.call("T", "Doc", R"(["n", {"z": 1.50, "a": [1e2, "\u00e9"]}])");
  EXPECT_EQ(r.result, R"({"name":"n","doc":{"z": 1.50, "a": [1e2, "\u00e9"]}})");
}

TEST(Dispatcher, RequestBodies) {
  Fixture f;
  bool malformed = false;
  Reply r = f.d.call_request(R"({"object":"T","method":"Count","args":[]})", &malformed);
  EXPECT_FALSE(malformed);
  EXPECT_EQ(r.result, "42");
  for (const char* bad :
       {"", "[]", "{}", R"({"object":"T","method":"Count"})", R"({"object":"T","method":"Count","args":{}})",
        R"({"object":1,"method":"Count","args":[]})", "{\"object\":\"T\"", "null"}) {
    f.d.call_request(bad, &malformed);
    EXPECT_TRUE(malformed) << bad;
  }
}

// A key written twice is read as its last value here and as its first by
// other readers (a proxy, a log): such a body is refused and runs nothing.
TEST(Dispatcher, RequestBodiesWithAKeyTwiceAreRefused) {
  Fixture f;
  for (const char* twice : {
           R"({"object":"T","method":"Nothing","method":"Count","args":[]})",
           R"({"object":"T","method":"Count","method":"Count","args":[]})",
           R"({"object":"Other","object":"T","method":"Count","args":[]})",
           R"({"object":"T","method":"Count","args":[1],"args":[]})",
           R"({"object":"T","method":"Nothing","meth\u006fd":"Count","args":[]})",
           R"({"object":"T","method":"Count","args":[],"note":1,"note":2})",
       }) {
    bool malformed = false;
    Reply r = f.d.call_request(twice, &malformed);
    EXPECT_TRUE(malformed) << twice;
    EXPECT_NE(r.result, "42") << twice;
    EXPECT_FALSE(r.error.empty()) << twice;
  }
  // Keys twice below the top level belong to the arguments, not to the call.
  bool malformed = false;
  EXPECT_EQ(f.d.call_request(R"({"object":"T","method":"Count","args":[],"x":{"a":1,"a":2}})", &malformed).result,
            "42");
  EXPECT_FALSE(malformed);
}

// One read of the body says what it is and splits it: the arguments are the
// exact texts the page wrote, the names decoded.
TEST(BridgeCall, ABodyIsReadOnceIntoItsCall) {
  ReadCall read = read_call(
      " {\"object\":\"T\\u0065\", \"args\": [ \"a\" , {\"z\": 1.50,\n \"a\":[1e2]} ,null],"
      "\"method\":\"Count\", \"x\": {\"a\":1,\"a\":2}} ");
  ASSERT_EQ(read.fault, BodyFault::none);
  EXPECT_EQ(read.call.object, "Te");
  EXPECT_EQ(read.call.method, "Count");
  ASSERT_EQ(read.call.args.size(), 3u);
  EXPECT_EQ(read.call.args[0], "\"a\"");
  EXPECT_EQ(read.call.args[1], "{\"z\": 1.50,\n \"a\":[1e2]}");
  EXPECT_EQ(read.call.args[2], "null");

  const std::string deep =
      "{\"object\":\"T\",\"method\":\"M\",\"args\":[" + std::string(300, '[') + std::string(300, ']') + "]}";
  const std::string deep_and_broken = "{\"object\":\"T\",\"method\":\"M\",\"args\":[" + std::string(300, '[') + "]}";
  // The call's arguments sit two deep: 255 brackets in one reach as deep as
  // the reader goes, one more goes beyond.
  auto nested = [](int n) {
    return "{\"object\":\"T\",\"method\":\"M\",\"args\":[" + std::string(n, '[') + std::string(n, ']') + "]}";
  };
  struct Case {
    std::string body;
    BodyFault fault;
  } cases[] = {
      {nested(255), BodyFault::none},
      {nested(256), BodyFault::not_a_call},
      // What the JSON library refuses is not JSON, wherever in the body it is.
      {"", BodyFault::not_json},
      {"{\"object\":\"T\",}", BodyFault::not_json},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[1,]}", BodyFault::not_json},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[]} x", BodyFault::not_json},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[\"\xC0\xAF\"]}", BodyFault::not_json},      // overlong UTF-8
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[\"\xED\xA0\x80\"]}", BodyFault::not_json},  // a surrogate in UTF-8
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[\"\\ud800\"]}", BodyFault::not_json},       // a lone high half
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[\"\\udc00\\ud800\"]}", BodyFault::not_json},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[1e400]}", BodyFault::not_json},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[-" + std::string(320, '9') + "]}", BodyFault::not_json},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[\"a\tb\"]}", BodyFault::not_json},
      {deep_and_broken, BodyFault::not_json},
      // JSON, but no call.
      {"[]", BodyFault::not_a_call},
      {"null", BodyFault::not_a_call},
      {"{}", BodyFault::not_a_call},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":{}}", BodyFault::not_a_call},
      {"{\"object\":\"\",\"method\":\"M\",\"args\":[]}", BodyFault::not_a_call},
      {"{\"object\":null,\"method\":\"M\",\"args\":[]}", BodyFault::not_a_call},
      {"{\"object\":\"T\",\"method\":\"M\",\"m\\u0065thod\":\"M\",\"args\":[]}", BodyFault::not_a_call},
      {deep, BodyFault::not_a_call},
      // Calls.
      {"\xEF\xBB\xBF{\"object\":\"T\",\"method\":\"M\",\"args\":[]}", BodyFault::none},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[1e-400, 0.0, -0, 1E+2]}", BodyFault::none},
      {"{\"object\":\"T\",\"method\":\"M\",\"args\":[\"\\ud83d\\ude00 \xF0\x9F\x98\x80 \xE0\xA4\xB9\xE0\xA4\xBF\"]}",
       BodyFault::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_call(c.body).fault, c.fault) << c.body;
    // The JSON library is the judge of what is JSON.
    EXPECT_EQ(c.fault == BodyFault::not_json, !nlohmann::json::accept(c.body)) << c.body;
  }
}

TEST(BridgeCall, RepliesAreOneEnvelope) {
  EXPECT_EQ(result_envelope("{\"b\": 1.50, \"a\":2}"), "{\"result\":{\"b\": 1.50, \"a\":2}}");
  EXPECT_EQ(error_envelope("no \"such\" bill\n"), "{\"error\":\"no \\\"such\\\" bill\\n\"}");
}

TEST(JsonText, NumbersAreWrittenAsJavaScriptWritesThem) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},
               {1234.5, "1234.5"},
               {100000, "100000"},
               {1e21, "1e+21"},
               {1e-7, "1e-7"},
               {0.000001, "0.000001"},
               {-2.5, "-2.5"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1.23e22, "1.23e+22"},
               {5e-324, "5e-324"},
               {1.7976931348623157e308, "1.7976931348623157e+308"},
               {999999999999999900000.0, "999999999999999900000"}};
  for (auto& c : cases) EXPECT_EQ(json::number(c.v), c.text) << c.v;
}

TEST(JsonText, SplitsOnlyWellFormedText) {
  auto a = json::split_array(R"( [ 1 , "a,]" , {"k":[1,2]}, null ] )");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->size(), 4u);
  EXPECT_EQ((*a)[1], R"("a,]")");
  EXPECT_EQ((*a)[2], R"({"k":[1,2]})");
  for (const char* bad : {"[", "[1 2]", "[01]", "[1.]", "[\"\\x\"]", "[tru]", "[1] x", "[\"a\nb\"]"})
    EXPECT_FALSE(json::split_array(bad).has_value()) << bad;
  // Nesting deep enough to exhaust a naive recursive scanner is refused, not a crash.
  std::string deep(100000, '[');
  EXPECT_FALSE(json::split_array(deep).has_value());
  EXPECT_FALSE(json::is_valid(deep));
}
