// Peak resident memory of one piece of work above what was resident before
// it: the peak mark is reset through /proc/self/clear_refs just before.
#pragma once

#include <fstream>
#include <string>

namespace norva::bench {

// A "VmRSS:"-style field of /proc/self/status in KiB.
inline double kib_field(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size()));
  }
  return 0;
}

// Runs `work` and answers the MB it raised the resident peak by.
template <class Work>
double peak_extra_mb(Work&& work) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = kib_field("VmRSS:");
  work();
  return (kib_field("VmHWM:") - before) / 1024.0;
}

}  // namespace norva::bench
