// The one table of bound methods. Both hosts hand it an object name, a method
// name and the JSON text of the argument array; it converts every argument to
// the declared parameter type in order (rejecting the call without running
// the method when one does not convert), runs the method and encodes its
// outcome. Binding is generic: a method is registered as a service's member
// function (or a plain callable) and its parameter list is the declaration
// of what it accepts. The argument
// types and their conversions are in base/bridge_types.h (and next to a
// service's own types, found by argument-dependent lookup).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/bridge_call.h"
#include "base/bridge_types.h"
#include "base/json_text.h"
#include "base/status.h"

namespace pelmora {

// What a call answers: a JSON result text, or a failure text.
struct Reply {
  bool ok = true;
  std::string result = "null";  // JSON text when ok
  std::string error;            // failure text when !ok
};

// ---- result encoding -----------------------------------------------------
void encode_result(std::string& out, std::int64_t v);
void encode_result(std::string& out, const std::string& v);
void encode_result(std::string& out, const RawJson& v);
// Lists of texts go out as null when empty.
void encode_result(std::string& out, const std::optional<std::vector<std::string>>& v);
void encode_result(std::string& out, const std::vector<std::vector<std::string>>& v);

namespace detail {
template <class T>
struct callable_traits : callable_traits<decltype(&T::operator())> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const> {
  using result = R;
  using args = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...)> {
  using result = R;
  using args = std::tuple<std::decay_t<A>...>;
};
template <class R, class... A>
struct callable_traits<R (*)(A...)> {
  using result = R;
  using args = std::tuple<std::decay_t<A>...>;
};

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class T>
Reply to_reply(T&& value) {
  using V = std::decay_t<T>;
  Reply r;
  if constexpr (std::is_same_v<V, Status>) {
    if (!value.ok()) {
      r.ok = false;
      r.error = value.message();
    }
  } else if constexpr (is_result<V>::value) {
    if (!value.ok()) return to_reply(value.status());
    return to_reply(std::move(value).value());
  } else {
    r.result.clear();
    encode_result(r.result, value);
  }
  return r;
}
}  // namespace detail

class Dispatcher {
 public:
  using Handler = std::function<Reply(const std::vector<std::string_view>& args)>;

  // Registers `fn` as object.method. Its parameters (by value or const ref)
  // must be types convert_arg knows; it returns void, Status, Result<T> or a
  // plain value that encode_result knows.
  template <class Fn>
  void bind(const std::string& object, const std::string& method, Fn fn) {
    using traits = detail::callable_traits<Fn>;
    using Args = typename traits::args;
    using R = typename traits::result;
    // A method answers with a value unless it returns void or a bare Status.
    results_[object + "." + method] = !std::is_void_v<R> && !std::is_same_v<R, Status>;
    table_[object + "." + method] = [fn = std::move(fn)](const std::vector<std::string_view>& raw) -> Reply {
      constexpr size_t n = std::tuple_size_v<Args>;
      if (raw.size() != n)
        return reject("received " + std::to_string(raw.size()) + " arguments to method, expected " + std::to_string(n));
      Args args;
      std::string bad;
      bool ok = convert_all(raw, args, bad, std::make_index_sequence<n>{});
      if (!ok) return reject(bad);
      if constexpr (std::is_void_v<R>) {
        std::apply(fn, std::move(args));
        return Reply{};
      } else {
        return detail::to_reply(std::apply(fn, std::move(args)));
      }
    };
  }

  // Registers the member function `fn` of `self` as object.method, with the
  // same rules for its parameters and result:
  //   d.bind("ModelsCollection", "ListProducts", &ModelsCollection::ListProducts, &models);
  // `self` must outlive the dispatcher.
  template <class R, class C, class... A>
  void bind(const std::string& object, const std::string& method, R (C::*fn)(A...), std::type_identity_t<C>* self) {
    bind(object, method, [fn, self](std::decay_t<A>... args) -> R { return (self->*fn)(std::move(args)...); });
  }
  template <class R, class C, class... A>
  void bind(const std::string& object, const std::string& method, R (C::*fn)(A...) const,
            const std::type_identity_t<C>* self) {
    bind(object, method, [fn, self](std::decay_t<A>... args) -> R { return (self->*fn)(std::move(args)...); });
  }

  // Runs object.method with the JSON array text `args_json`.
  Reply call(std::string_view object, std::string_view method, std::string_view args_json) const;

  // Runs a call read by read_call.
  Reply call(const BridgeCall& call) const;

  // Runs a request body {"object": "...", "method": "...", "args": [...]}.
  // `malformed` (optional) is set when the body itself is not such an object.
  Reply call_request(std::string_view body, bool* malformed = nullptr) const;

  // Every bound method as "Object.Method", and whether it answers with a
  // value (the page's wrappers must agree).
  const std::map<std::string, bool>& methods() const { return results_; }

 private:
  // The handler of object.method, or the reply that says there is none.
  Reply find(std::string_view object, std::string_view method, const Handler*& handler) const;
  static Reply reject(std::string text) {
    Reply r;
    r.ok = false;
    r.error = std::move(text);
    return r;
  }
  template <class Args, size_t... I>
  static bool convert_all(const std::vector<std::string_view>& raw, Args& args, std::string& bad,
                          std::index_sequence<I...>) {
    size_t failed = SIZE_MAX;
    bool ok = ((convert_arg(raw[I], std::get<I>(args)) || (failed = I, false)) && ...);
    if (!ok) bad = "argument " + std::to_string(failed + 1) + " has the wrong type";
    return ok;
  }

  std::map<std::string, Handler, std::less<>> table_;
  std::map<std::string, bool> results_;
};

}  // namespace pelmora
