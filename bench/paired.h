// Paired measurement of two pieces of work in one run: rounds of A, then B,
// then A, then B..., each round's B over its A. A machine that slows down or
// speeds up while the benchmark runs moves both sides of a round alike, so the
// median of the rounds' ratios holds where a ratio of two separate medians
// would not. The spread is given as the lowest and highest round.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread spreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

// Seconds that f() takes.
template <typename F>
double secondsOf(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each round times a() and then b(); returns b's time over a's, per round.
template <typename A, typename B>
std::vector<double> pairedRatios(int rounds, A&& a, B&& b) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const double ta = secondsOf(a);
        const double tb = secondsOf(b);
        ratios.push_back(tb / ta);
    }
    return ratios;
}

inline void printSpread(const char* what, const Spread& s) {
    std::printf("%s: median %.3f, range %.3f-%.3f\n", what, s.median, s.low, s.high);
}

}  // namespace bench
