#pragma once
// Reading the arguments of a page call, with one wording for each fault.
// For an argument `key` of the command `cmd` (its name as the page called
// it, such as "plugin:http|fetch"), the answer is
//   invalid args `<key>` for command `<cmd>`: <reason>
// with the reason
//   command <cmd> missing required key <key>           it is missing
//   command <cmd> expected a value for key <key> but the IPC call used a bytes payload
//   expected <what>                                    it is of the wrong kind
// and, for a field of an object argument,
//   missing field `<field>`                            it is missing
//   field `<field>`: expected <what>                   it is of the wrong kind
// An optional value may be missing or null; a required one may be neither.
//
// The kinds and their words: std::string "a text", bool "a boolean",
// unsigned integers "an unsigned integer" (up to the type's largest value,
// which the words give for types narrower than 64 bits), std::vector of
// these "a list of ...", CallArgs "an object" (its fields are read with the
// reader it gives).

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

// The reasons for an argument that a call lacks: "command <cmd> missing
// required key <key>", and, for a call that sent raw bytes, "command <cmd>
// expected a value for key <key> but the IPC call used a bytes payload".
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

namespace call_args_detail {

template <class T>
struct Kind;

template <>
struct Kind<std::string> {
  static std::string one() { return "a text"; }
  static std::string many() { return "texts"; }
  static std::optional<std::string> read(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
  }
};

template <>
struct Kind<bool> {
  static std::string one() { return "a boolean"; }
  static std::string many() { return "booleans"; }
  static std::optional<bool> read(const Json& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
  }
};

template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>)
struct Kind<T> {
  static std::string bound() {
    if constexpr (sizeof(T) >= sizeof(std::uint64_t)) {
      return {};
    } else {
      return " up to " + std::to_string(std::numeric_limits<T>::max());
    }
  }
  static std::string one() { return "an unsigned integer" + bound(); }
  static std::string many() { return "unsigned integers" + bound(); }
  static std::optional<T> read(const Json& v) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(v.get<std::uint64_t>());
  }
};

template <class E>
struct Kind<std::vector<E>> {
  static std::string one() { return "a list of " + Kind<E>::many(); }
  static std::string many() { return "lists of " + Kind<E>::many(); }
  static std::optional<std::vector<E>> read(const Json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<E> out;
    out.reserve(v.size());
    for (const Json& element : v) {
      auto e = Kind<E>::read(element);
      if (!e) return std::nullopt;
      out.push_back(std::move(*e));
    }
    return out;
  }
};

}  // namespace call_args_detail

// The reader of a call's arguments. Used on the thread that handles the
// call, while the call lives: the reader refers to its arguments and name.
class CallArgs {
 public:
  explicit CallArgs(const Invoke& call);

  template <class T>
  Result<T> required(std::string_view key) const {
    const Json* found = value(key);
    if (!found) return missing(key);
    return read<T>(key, *found);
  }

  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const Json* found = value(key);
    if (!found) return std::optional<T>();
    auto read_value = read<T>(key, *found);
    if (!read_value) return read_value.error();
    return std::optional<T>(std::move(read_value).value());
  }

  // The value of `key` as sent, for a command that reads it by hand (it is
  // not copied); null when it is missing or null.
  const Json* value(std::string_view key) const;

  // The answers for a value of `key` that is missing, and for one that is
  // not `what` the command takes.
  Error missing(std::string_view key) const;
  Error invalid(std::string_view key, std::string_view what) const;

 private:
  CallArgs(const Json* object, std::string_view command, std::string argument);

  template <class T>
  Result<T> read(std::string_view key, const Json& sent) const {
    if constexpr (std::is_same_v<T, CallArgs>) {
      if (!sent.is_object()) return invalid(key, "an object");
      return CallArgs(&sent, command_, argument_.empty() ? std::string(key) : argument_);
    } else {
      auto read_value = call_args_detail::Kind<T>::read(sent);
      if (!read_value) return invalid(key, call_args_detail::Kind<T>::one());
      return std::move(*read_value);
    }
  }

  const Json* object_ = nullptr;  // null when the call sent no argument object
  bool bytes_ = false;            // the call sent raw bytes
  std::string_view command_;
  std::string argument_;  // the object argument whose fields this reads; empty for the call's own
};

}  // namespace shell
