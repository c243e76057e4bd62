#pragma once
// The label every part of the application finds the main window by. It sits
// apart from the window's own code (app/window.hpp) so that the folders the
// window uses, such as downloads/ and context/, can name the window without
// reaching back into app/.

namespace wisp {

inline constexpr const char* kMainWindowLabel = "wisp";

}  // namespace wisp
