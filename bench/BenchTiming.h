#pragma once
// Timing and printing shared by the benchmarks: the best of several runs with a steady clock, and
// one aligned line per measure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace vyrn::bench {

inline double BestMs(int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

inline void Row(const std::string& what, double ms, const std::string& note = "") {
  std::printf("  %-44s %10.2f ms  %s\n", what.c_str(), ms, note.c_str());
}

}  // namespace vyrn::bench
