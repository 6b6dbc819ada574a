// Failures travel as values across service boundaries; the dispatcher turns a
// failed Status into the text the page's call is rejected with.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pelmora {

class Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
  bool failed_ = false;
  std::string message_;
};

// A value or a failure, never both.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}             // NOLINT(implicit)
  Result(Status failure) : failure_(std::move(failure)) {}  // NOLINT(implicit)

  bool ok() const { return value_.has_value(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const Status& status() const { return failure_; }
  const std::string& message() const { return failure_.message(); }

 private:
  std::optional<T> value_;
  Status failure_;
};

}  // namespace pelmora
