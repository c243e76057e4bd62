#pragma once
// The page the main window shows when the service cannot be reached.

#include <string>

#include "shell/window.hpp"

namespace wisp {

// A short page in the language of the notices: the service could not be
// reached, the address, the engine's reason and a "Try again" button that
// reloads, which loads the address again. Address and reason are escaped.
std::string failure_page_html(const shell::LoadFailure& failure);

}  // namespace wisp
