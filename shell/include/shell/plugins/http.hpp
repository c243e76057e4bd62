#pragma once
// HTTP requests made natively for the page, limited by the http scope.

#include <memory>

#include "shell/app.hpp"

namespace shell::http {
std::unique_ptr<Plugin> plugin_new();
}
