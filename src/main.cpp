#include "lib.hpp"

#ifdef WISP_TEST_BUILD
#include <cstdio>
#include <cstdlib>

#include "app/setup.hpp"
#include "shell/transfer.hpp"

namespace {

// Test builds only: TANDREL_TEST_TRANSFER_LIMITS="<connect s>,<stall s>"
// shortens the limits of every transfer, so that tests of stalled servers
// end quickly. The released program reads no such variable.
void apply_test_settings() {
  const char* limits = std::getenv("TANDREL_TEST_TRANSFER_LIMITS");
  long connect = 0, stall = 0;
  if (limits != nullptr && std::sscanf(limits, "%ld,%ld", &connect, &stall) == 2 && connect > 0 &&
      stall > 0) {
    shell::set_transfer_limits({std::chrono::seconds(connect), std::chrono::seconds(stall)});
  }
  // Every judgement of the activation shortcut's 300 ms rule, on standard
  // error: a test sees each press handled, taken or not.
  wisp::set_toggle_observer([](bool accepted) {
    std::fprintf(stderr, "shortcut event %s\n", accepted ? "accepted" : "ignored");
  });
}

}  // namespace
#endif

int main() {
#ifdef WISP_TEST_BUILD
  apply_test_settings();
#endif
  wisp::launch_app();
  return 0;
}
