// The loopback bridge's request checks on their own, case by case.
#include "hosts/bridge_guard.h"

#include <gtest/gtest.h>

#include <string>

using pelmora::BridgeGuard;

TEST(BridgeGuard, OriginIsJudgedOnTheHeadAsItCame) {
  BridgeGuard guard;
  guard.port = 8765;
  const std::string line = "POST /bridge HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n";
  struct Case {
    std::string headers;
    bool ok;
  } cases[] = {
      {"", true},  // no Origin: not a page's fetch, judged by Host and token
      {"Origin: http://127.0.0.1:8765\r\n", true},
      {"origin:http://localhost:8765  \r\n", true},
      {"ORIGIN: \thttp://127.0.0.1:8765\r\n", true},
      {"Origin:\r\n", false},
      {"Origin: \r\n", false},
      {"Origin:  \t \r\n", false},
      {"Origin: null\r\n", false},
      {"Origin: http://evil.example\r\n", false},
      {"Origin: http://127.0.0.1:8766\r\n", false},
      {"Origin: https://127.0.0.1:8765\r\n", false},
      {"Origin: http://127.0.0.1:8765\r\nOrigin: http://evil.example\r\n", false},
      {"Origin: http://127.0.0.1:8765\r\norigin: http://127.0.0.1:8765\r\n", false},
      {"Origin:\r\nOrigin: http://127.0.0.1:8765\r\n", false},
      {"X-Origin: http://evil.example\r\nOriginal: x\r\n", true},  // other headers that merely contain the word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guard.origin_lines_ok(line + c.headers + "Content-Length: 2\r\n\r\n"), c.ok) << c.headers;
  }
}
