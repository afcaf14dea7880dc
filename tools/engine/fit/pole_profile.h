// The residual sum of squares profiled over the pole.  For a fixed pole p
// (a1 = -p) the model output (b0 + b1 q^-1)/(1 - p q^-1) u is linear in b0
// and b1, so the least RSS at that pole is one small least-squares problem,
// O(n) to set up: x_k = p x_(k-1) + u_k, the output b0 x_k + b1 x_(k-1).
// Over a grid of poles it finds the neighbourhood of the global minimum,
// which a start from the equation-error estimate can miss (low signal to
// noise, a slow plant: a local minimum at a negative pole or a fast one).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/form.h"

namespace tf1::engine {

struct PoleProfile {
    std::vector<double> params;  // the best grid point: b0, (b1,) a1
    double rss = 0;              // its RSS, computed from its residuals (the grid is ranked by the normal equations)
    int points = 0;              // poles profiled
};

// The grid: p = tau / (1 + tau) (a time constant of about tau + 1/2
// samples) for tau = 0.05 kStep^i up to 100 n samples; kNegativePoles
// poles evenly in (-1, 0); and p = 0.  Made with multiplications and
// divisions only, so that every platform profiles the same poles and a fit
// started from the best one gives the same bits.  nullopt when no grid
// point gives a finite RSS.
inline constexpr double kStep = 1.15;
inline constexpr int kNegativePoles = 12;

std::optional<PoleProfile> profile_over_pole(Form form, std::span<const double> u, std::span<const double> y);

// The RSS of the best b0, b1 at pole p (infinite when not finite or not determined).
double profile_rss(Form form, std::span<const double> u, std::span<const double> y, double pole,
                   std::vector<double>* params = nullptr);

}  // namespace tf1::engine
