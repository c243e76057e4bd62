#pragma once
// The process's peak resident memory so far, for the benchmarks' growth figures.

#include <fstream>
#include <string>

namespace bench {

// VmHWM of /proc/self/status in KiB, or -1 where it cannot be read.
inline long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace bench
