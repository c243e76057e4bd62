/*
 * Holds either a value or an `Error` in one variant, so callers test `ok()` or the bool conversion
 * before reading `value()`; `Result<void>` keeps only an optional error.
 */
#pragma once
// Errors returned as values across the shell's public surface.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace shell {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// A value, or the error that stopped it from being made.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  // The index fixes which alternative is held: 0 for the value and 1 for the error, which is what
  // `ok()` checks.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // `std::get` throws `std::bad_variant_access` when the Result holds an error, so check `ok()`
  // first.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // A default-made `Result<void>` holds no error, so it counts as ok.
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace shell
