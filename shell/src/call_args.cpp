/*
 * Reads a call's named arguments from its JSON object payload and builds the error texts for one
 * that is missing or of the wrong type. A call with a bytes payload, or with JSON that is not an
 * object, has no object, so every lookup finds nothing. A CallArgs made with a non-empty argument
 * name reports each key as a field of that argument.
 */
#include "shell/call_args.hpp"

#include <string>
#include <variant>

namespace shell {

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

CallArgs::CallArgs(const Invoke& call) : command_(call.message.cmd) {
  const Json* json = std::get_if<Json>(&call.message.payload);
  // Remembered so that a missing key can be blamed on the bytes payload rather than on the page's
  // arguments.
  bytes_ = !json;
  if (json && json->is_object()) object_ = json;
}

CallArgs::CallArgs(const Json* object, std::string_view command, std::string argument)
    : object_(object), command_(command), argument_(std::move(argument)) {}

const Json* CallArgs::value(std::string_view key) const {
  if (!object_) return nullptr;
  auto it = object_->find(key);
  // A key that is present but null counts as absent, so `{"value": null}` and `{}` both give
  // nullptr.
  return it == object_->end() || it->is_null() ? nullptr : &*it;
}

Error CallArgs::missing(std::string_view key) const {
  // Inside an argument the error names the argument, as in "missing field `x`"; otherwise it names
  // the key.
  if (!argument_.empty()) return make_error(invalid_args_text(argument_, command_, "missing field `" + std::string(key) + "`"));
  return make_error(invalid_args_text(key, command_, bytes_ ? bytes_payload_text(command_, key) : missing_key_text(command_, key)));
}

Error CallArgs::invalid(std::string_view key, std::string_view what) const {
  std::string expected = "expected " + std::string(what);
  if (argument_.empty()) return make_error(invalid_args_text(key, command_, expected));
  return make_error(invalid_args_text(argument_, command_, "field `" + std::string(key) + "`: " + expected));
}

}  // namespace shell
