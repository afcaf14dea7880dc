// The residual sum of squares profiled over the pole.  For a fixed pole p
// (a1 = -p) the model output (b0 + b1 q^-1)/(1 - p q^-1) u is linear in b0
// and b1, so the least RSS at that pole is one small least-squares problem,
// O(n) to set up: x_k = p x_(k-1) + u_k, the output b0 x_k + b1 x_(k-1).
// Over a grid of poles it finds the neighbourhood of the global minimum,
// which a start from the equation-error estimate can miss (low signal to
// noise, a slow plant: a local minimum at a negative pole or a fast one).
//
// With the operating point (and drift) in the fit (fit/drift_in_fit.h) the
// output is b0 x_k + b1 x_(k-1) + c0 + c1 t_k + c2 s_k, s the model's
// response to the unit step at the delay; at a fixed pole s lies in the span
// of that step H and its transient H p^(k - D), so each point solves for
// b0, b1, c0, c1 and those two columns freely (a lower bound of the exact
// point, reached where c2 (b0, b1) fits them), and the best point's RSS is
// then that of the exact model at its b0, b1: the offset, slope and level
// solved for them, an RSS the fit can reach.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/form.h"
#include "fit/drift_in_fit.h"

namespace tf1::engine {

struct PoleProfile {
    std::vector<double> params;  // the best grid point: b0, (b1,) a1
    double rss = 0;              // its RSS, computed from its residuals (the grid is ranked by the normal equations)
    int points = 0;              // poles profiled
};

// The grid: p = tau / (1 + tau) (a time constant of about tau + 1/2
// samples) for tau = 0.05 kStep^i up to 100 n samples (n up to the last
// y there); kNegativePoles poles evenly in (-1, 0); and p = 0.  Made with
// multiplications and divisions only, so that every platform profiles the
// same poles and a fit started from the best one gives the same bits.  nullopt when no grid
// point gives a finite RSS.
inline constexpr double kStep = 1.15;
inline constexpr int kNegativePoles = 12;

// terms: the linear terms fitted with the model; delay: the samples by
// which u was delayed (where the level's step starts).  A missing y (NaN)
// weighs nothing, as in the fit.  threads: how many the caller lets the
// profile run at once (one below kParallelProfileSamples samples, where a
// thread would cost about what it saves); every count gives the same bits.
std::optional<PoleProfile> profile_over_pole(Form form, std::span<const double> u, std::span<const double> y,
                                             LinearTerms terms = {}, std::size_t delay = 0, int threads = 1);
inline constexpr std::size_t kParallelProfileSamples = 20000;

// The RSS of the best b0, b1 at pole p (infinite when not finite or not
// determined), with the terms solved exactly for them.
double profile_rss(Form form, std::span<const double> u, std::span<const double> y, double pole,
                   std::vector<double>* params = nullptr, LinearTerms terms = {}, std::size_t delay = 0);

// The kernels that sum a block of poles' normal equations, all giving the
// same bits: `automatic` the widest the processor runs, `baseline` that of
// the build's instruction set, `avx2` AVX2 and `wide` AVX-512 (x86 only).
enum class ProfileKernel { automatic, baseline, avx2, wide };
bool profile_kernel_runs(ProfileKernel kernel);

// Every grid point's ranking RSS (from the normal equations; infinite where
// not determined) and its b0, (b1,) a1, in the grid's order, as `kernel`
// finds them: what the kernels are compared by.
struct PolePoint {
    double rank = 0;
    std::vector<double> params;
};
std::vector<PolePoint> profile_points(Form form, std::span<const double> u, std::span<const double> y,
                                      LinearTerms terms, std::size_t delay, ProfileKernel kernel);

}  // namespace tf1::engine
