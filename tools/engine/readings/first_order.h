// The first-order lag read off the model, once for every part of the engine
// that reads one (the decimation, the delay screen, the readings and their
// intervals, the reasons a number is withheld): a pole p = -a1 in (0, 1)
// is a lag of time constant tau = -Ts / ln p; the delayed input's step lands
// at the fraction c of its hold interval, and theta's fractional part
// follows from ln c / ln p; with the gradients the delta method takes.
#pragma once

#include <cmath>

#include "readings/derived.h"

namespace tf1::engine {

// Why a pole gives no first-order lag: one text, in every place that says so.
inline constexpr const char* kPoleNotLag = "the pole is not in (0, 1)";

// 0 < p < 1 (false for NaN).
inline bool is_first_order_lag(double pole) { return pole > 0 && pole < 1; }

// tau = -Ts / ln p, in samples when ts is 1.
inline double lag_time_constant(double pole, double ts = 1) { return -ts / std::log(pole); }

// c = 1 - b0 (1 + a1) / (b0 + b1), kept in [a, 1]: where the delayed
// input's step lands in the hold interval.
double hold_fraction(const Coefficients& c);

// ln c / ln p: theta = D - ln c / ln p samples, its fractional part
// eps = Ts (1 - ln c / ln p) (0 at c = a, Ts at c = 1).
double hold_log_ratio(const Coefficients& c);

// d tau / d(b0, b1, a1) at Ts, and d theta / d(b0, b1, a1) (in fopdt.cpp,
// beside theta).
Gradient time_constant_gradient(const Coefficients& c, double ts);
Gradient dead_time_gradient(const Coefficients& c, double ts);

}  // namespace tf1::engine
