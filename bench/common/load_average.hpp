#pragma once
// The machine's load averages over 1, 5 and 15 minutes, which the scaling
// benchmarks print beside their thread counts.

#include <fstream>
#include <string>

namespace bench {

inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace bench
