#include "lib.hpp"

int main() {
  wisp::launch_app();
  return 0;
}
