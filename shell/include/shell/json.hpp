#pragma once
// The shell's JSON value: objects keep their members in bytewise key order.

#include <nlohmann/json.hpp>

namespace shell {
using Json = nlohmann::json;
}
