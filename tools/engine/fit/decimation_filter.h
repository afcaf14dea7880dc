// The anti-alias filter of decimation by K: a zero-phase FIR whose
// frequency response H is 1 up to 0.75 of the new Nyquist frequency
// fN = 1/(2K), 0 from 1.25 fN, and between them power-complementary about
// fN: H(fN - x)^2 + H(fN + x)^2 = 1.  Its squared response is then a
// Nyquist filter (its autocorrelation vanishes at every nonzero multiple
// of K), so white noise, filtered and thinned to every K-th sample, stays
// white: the residual tests and the standard deviations of the coarse fit
// need no allowance for the filter.  The transition is a cosine of a
// smooth ramp (s(x) = x - sin(2 pi x)/(2 pi)), so the taps decay fast and
// the truncation at 16 K taps each side costs little.
#pragma once

#include <string>
#include <vector>

namespace tf1::engine {

inline constexpr int kFilterHalfWidthPerFactor = 16;  // taps each side of the centre: 16 K
inline constexpr double kFilterFlatToNyquist = 0.75;  // H = 1 up to 0.75 fN
inline constexpr double kFilterZeroFromNyquist = 1.25;  // H = 0 from 1.25 fN

// The 2 h + 1 taps, h = 16 K, symmetric about the centre, summing to 1.
std::vector<double> decimation_filter_taps(int factor);

// H at f cycles per input sample, as designed (before truncation).
double decimation_filter_response(int factor, double f);

// One sentence naming the filter of factor K.
std::string decimation_filter_name(int factor);

}  // namespace tf1::engine
