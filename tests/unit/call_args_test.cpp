// The reader of a page call's arguments: what it reads, and the one wording
// of each fault, for the call's own arguments and for the fields of an
// object argument.

#include "shell/call_args.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using shell::CallArgs;
using shell::Json;

// The command name appears twice in a missing-key fault: once in the frame and once in the inner
// text.
constexpr const char* kCommand = "plugin:test|run";

shell::Invoke call_with(shell::InvokePayload payload) {
  shell::Invoke call;
  call.message = {kCommand, std::move(payload)};
  return call;
}

// The frame of every fault of the argument `key`.
std::string frame(const std::string& key) {
  // For key `k` this gives ``invalid args `k` for command `plugin:test|run`: ``. Each expected
  // fault below is this frame followed by the detail.
  return "invalid args `" + key + "` for command `" + kCommand + "`: ";
}

// The `shown` overloads turn every read value into one comparable string, so the successes and
// faults of many types fit one table.
std::string shown(const std::string& v) { return v; }
std::string shown(bool v) { return v ? "true" : "false"; }
std::string shown(std::uint64_t v) { return std::to_string(v); }
std::string shown(std::uint16_t v) { return std::to_string(v); }
// Each element is followed by `;`, so `["A","B"]` becomes `A;B;` and an empty list becomes the
// empty string.
template <class T>
std::string shown(const std::vector<T>& v) {
  std::string out;
  for (const T& e : v) out += shown(e) + ";";
  return out;
}
template <class T>
std::string shown(const std::optional<T>& v) {
  // An absent optional shows as `none`, which the table uses for missing or null optional keys.
  return v ? shown(*v) : "none";
}
// The value read, or the fault's text.
template <class T>
std::string shown(const shell::Result<T>& r) {
  // A success shows its value and a fault shows only its message text.
  return r ? shown(r.value()) : r.error().message;
}

// How a case reads the key "k", or the field "k" of the object "o".
using Read = std::string (*)(const CallArgs&);
template <class T>
std::string required(const CallArgs& a) { return shown(a.required<T>("k")); }
template <class T>
std::string optional(const CallArgs& a) { return shown(a.optional<T>("k")); }
template <class T>
std::string field(const CallArgs& a) {
  // The object `o` is read as a nested `CallArgs`. If it is missing or not an object, its own
  // fault is returned and the field is never read.
  auto o = a.required<CallArgs>("o");
  return o ? shown(o->optional<T>("k")) : o.error().message;
}

TEST(CallArgs, ReadsEachKindAndWordsEachFaultOneWay) {
  // Missing, null, and a payload that is not an object all give this same wording.
  const std::string missing = frame("k") + "command plugin:test|run missing required key k";
  const struct {
    const char* args;
    Read read;
    std::string expected;
  } cases[] = {
      {R"({"k": "https://a"})", required<std::string>, "https://a"},
      {R"({})", required<std::string>, missing},
      {R"({"k": null})", required<std::string>, missing},
      {R"([1])", required<std::string>, missing},  // no argument object
      {R"({"k": 5})", required<std::string>, frame("k") + "expected a text"},
      {R"({"k": true})", required<bool>, "true"},
      {R"({"k": 1})", required<bool>, frame("k") + "expected a boolean"},
      {R"({"k": 65535})", required<std::uint16_t>, "65535"},
      {R"({"k": 65536})", required<std::uint16_t>, frame("k") + "expected an unsigned integer up to 65535"},
      {R"({"k": -1})", required<std::uint16_t>, frame("k") + "expected an unsigned integer up to 65535"},
      {R"({"k": 18446744073709551615})", required<std::uint64_t>, "18446744073709551615"},
      {R"({"k": 1.5})", required<std::uint64_t>, frame("k") + "expected an unsigned integer"},
      {R"({"k": ["A", "B"]})", required<std::vector<std::string>>, "A;B;"},
      {R"({"k": "A"})", required<std::vector<std::string>>, frame("k") + "expected a list of texts"},
      {R"({"k": [80, 70000]})", required<std::vector<std::uint16_t>>,
       frame("k") + "expected a list of unsigned integers up to 65535"},
      // Optional values: missing and null alike; a value of the wrong kind is a fault.
      {R"({})", optional<std::uint64_t>, "none"},
      {R"({"k": null})", optional<std::uint64_t>, "none"},
      {R"({"k": 63})", optional<std::uint64_t>, "63"},
      {R"({"k": "63"})", optional<std::uint64_t>, frame("k") + "expected an unsigned integer"},
      // Fields of an object argument are named within its frame.
      {R"({"o": {"k": "u"}})", field<std::string>, "u"},
      {R"({"o": {}})", field<std::string>, "none"},
      {R"({"o": {"k": false}})", field<std::string>, frame("o") + "field `k`: expected a text"},
      {R"({"o": []})", field<std::string>, frame("o") + "expected an object"},
      {R"({})", field<std::string>, frame("o") + "command plugin:test|run missing required key o"},
  };
  for (const auto& c : cases) {
    // Each case's argument text is parsed into the payload of a fresh call.
    const shell::Invoke call = call_with(Json::parse(c.args));
    // `c.args` is streamed into the failure message so a failing row can be identified.
    EXPECT_EQ(c.read(CallArgs(call)), c.expected) << c.args;
  }
}

TEST(CallArgs, FaultsOfAFieldAndOfAValueANamedCheckRefuses) {
  const shell::Invoke call = call_with(Json::parse(R"({"o": {"method": "G T"}})"));
  const CallArgs args(call);
  // The nested reader keeps the frame of `o`, so its field faults name `o` as the argument.
  auto o = args.required<CallArgs>("o");
  ASSERT_TRUE(o);
  // A missing required field gives ``missing field `url` ``. This differs from the wording for a
  // missing top-level key.
  EXPECT_EQ(o->required<std::string>("url").error().message, frame("o") + "missing field `url`");
  // `invalid` builds a fault from a caller-named expectation, using the same frame and field
  // wording as the built-in kinds.
  EXPECT_EQ(o->invalid("method", "an HTTP method").message, frame("o") + "field `method`: expected an HTTP method");
  EXPECT_EQ(args.invalid("flags", "an unsigned integer up to 63").message,
            frame("flags") + "expected an unsigned integer up to 63");
}

TEST(CallArgs, ABytesPayloadHasNoKeys) {
  // The payload is raw bytes, not JSON, so no key can be looked up.
  const shell::Invoke call = call_with(shell::RawBytes{1, 2, 3});
  const CallArgs args(call);
  // `value` returns a null pointer rather than a fault.
  EXPECT_EQ(args.value("path"), nullptr);
  EXPECT_EQ(args.required<std::string>("path").error().message,
            frame("path") + "command plugin:test|run expected a value for key path but the IPC call used a bytes payload");
  // An optional key read from a bytes payload is simply absent, not a fault, unlike the required
  // read above.
  EXPECT_EQ(shown(args.optional<std::string>("path")), "none");
}

}  // namespace
