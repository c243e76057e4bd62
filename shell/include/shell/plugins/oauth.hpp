#pragma once
// A loopback listener that receives OAuth redirects for the page.

#include <memory>

#include "shell/app.hpp"

namespace shell::oauth {
std::unique_ptr<Plugin> plugin_new();
}
