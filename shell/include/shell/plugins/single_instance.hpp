#pragma once
// Lets one process of the application run at a time. A later start hands its
// arguments and working folder to the running process and exits with 0.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell::single_instance {

using Callback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> plugin_new(Callback on_second_launch);

}  // namespace shell::single_instance
