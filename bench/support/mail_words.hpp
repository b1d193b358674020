// Mail-like text for the benchmarks: words of a fixed vocabulary, the same
// for every run; low ranks are common words (about 6% of tokens are rank 0,
// 0.02% rank 1000).
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace norva::bench {

inline const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    std::mt19937 g(7);
    for (int i = 0; i < 5000; ++i) {
      std::string w;
      for (int n = 3 + static_cast<int>(g() % 7); n > 0; --n) w += static_cast<char>('a' + g() % 26);
      out.push_back(w);
    }
    return out;
  }();
  return v;
}

inline std::string words(std::mt19937& rng, size_t bytes) {
  const auto& v = vocabulary();
  std::string out;
  while (out.size() < bytes) {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    out += v[static_cast<size_t>(std::pow(u, 3) * static_cast<double>(v.size() - 1))];
    out += ' ';
  }
  return out;
}

}  // namespace norva::bench
