// The first-order equation-error (ARX) regression
//     y_k = b0 u_k + b1 u_(k-1) - a1 y_(k-1),   k = 1..n-1,
// solved by least squares, or with instruments in place of the past outputs
// (the instrumental-variable refinement), both by QR of the regressors,
// never by the normal equations.  The start of a fit, the delay screen and
// the choice of a decimation factor all ask here.
#pragma once

#include <optional>
#include <vector>

#include "core/form.h"
#include "numerics/dense.h"

namespace tf1::engine {

// The least-squares (ARX) estimate, in the order of the parameter vector;
// nullopt when the regressors do not determine it (rank deficient) or it is
// not finite.  u and y of one length, at least p + 1.
// threads: those its QR may use (the same bits for any number).
std::optional<std::vector<double>> arx_least_squares(Form form, const std::vector<double>& u,
                                                     const std::vector<double>& y, int threads = 1);

// The instrumental-variable estimate: the instruments are the regressors
// with `instrument` (e.g. the simulated output of a first estimate) in place
// of y, so that noise on y no longer biases the pole towards zero.
std::optional<std::vector<double>> arx_instrumental(Form form, const std::vector<double>& u,
                                                    const std::vector<double>& y,
                                                    const std::vector<double>& instrument);

// arx_instrumental for one record and instruments that change, with the
// regressors of the record built and scaled once: estimate(instrument) is
// arx_instrumental(form, u, y, instrument) bit for bit.  The instruments'
// columns of u are kept too, and only their last column is written on each
// estimate: one object serves one thread.
class ArxInstrumental {
public:
    ArxInstrumental(Form form, const std::vector<double>& u, const std::vector<double>& y);
    std::optional<std::vector<double>> estimate(const std::vector<double>& instrument, int threads = 1) const;

private:
    Form form_;
    const std::vector<double>& u_;
    bool usable_;
    InstrumentalSolver solver_;
    mutable std::vector<double> instruments_;  // u's columns, then -instrument
};

// The equation-error loss: the sum over k = 1..n-1 of
// (y_k - b0 u_k - b1 u_(k-1) + a1 y_(k-1))^2.
double arx_loss(Form form, const std::vector<double>& u, const std::vector<double>& y,
                const std::vector<double>& params);

}  // namespace tf1::engine
