// A bridge call read from its request body in one pass, and the envelope its
// answer goes back in. Both hosts and the dispatcher read a body only through
// read_call, so what one of them takes for a call every other does too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// {"object": "...", "method": "...", "args": [...]} as read. The arguments
// are the raw texts of the array's elements, pointing into the body: a
// document is passed on as the exact text the page sent.
struct BridgeCall {
  std::string object;
  std::string method;
  std::vector<std::string_view> args;
};

enum class BodyFault {
  none,
  not_json,    // not one well-formed JSON value (bad grammar, bad UTF-8, a lone surrogate, a number out of range)
  not_a_call,  // JSON, but not such an object: a key twice, a part missing or of the wrong kind, nested too deep
};

struct ReadCall {
  BodyFault fault = BodyFault::none;
  BridgeCall call;  // when fault is none
};

ReadCall read_call(std::string_view body);

// The failure text of a body that is not a call.
inline constexpr const char* kMalformedCall = "malformed call: expected {\"object\", \"method\", \"args\": [...]}";

// The reply the page's bridge awaits: {"result": <result>} (the result's JSON
// text spliced as it is) or {"error": "<text>"}.
std::string result_envelope(std::string_view result_json);
std::string error_envelope(std::string_view error);

}  // namespace pelmora
