#include "derivative_responses.h"

#include "pole_recurrence.h"

namespace tf1::model {

void write_b0_response(double e, double* w, std::size_t n) {
    w[0] = 1.0;
    run_pole_recurrence(w, n, e, 1);
}

void write_a1_response(const Coefficients& c, double e, double* w, std::size_t n) {
    w[0] = 0.0;
    if (n < 2) return;
    w[1] = -1.0 * c.b0;
    double p = 1.0;  // e^(k-2) on entry to step k
    for (std::size_t k = 2; k < n; ++k) {
        // Products are formed left to right, as written, and the b1 term is
        // evaluated even in the two-parameter form (b1 = +0.0): once p
        // overflows it turns the response into NaN rather than infinity.
        const double b1_term = -static_cast<double>(k - 1) * p * c.b1;
        p = p * e;
        w[k] = b1_term - static_cast<double>(k) * p * c.b0;
    }
}

}  // namespace tf1::model
