#pragma once
// The application identifier as the stem of a file name in a shared folder
// (the instance lock and socket, the tray images' folder).

#include <string>
#include <string_view>

namespace shell {

// ASCII letters and digits, '.', '-' and '_' stay; every other byte becomes
// '_', so that the stem names one file in its folder whatever the
// identifier holds. "app" for an empty identifier.
std::string file_stem(std::string_view identifier);

}  // namespace shell
