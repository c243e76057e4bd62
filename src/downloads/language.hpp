#pragma once
// The language of the texts the program shows in its window.

namespace wisp {

// Chinese when LANG (read on every call) starts with "zh", English otherwise.
bool chinese_wanted();

}  // namespace wisp
