/*
 * Seeds the first two samples directly, then the pole recurrence fills the rest from w[1].
 */
#include "impulse_response.h"

#include "pole_recurrence.h"

namespace tf1::model {

void write_impulse_response(const Coefficients& c, double* w, std::size_t n) {
    const double e = pole_factor(c.a1);
    w[0] = c.b0;
    if (n < 2) return;
    w[1] = c.b1 - c.a1 * c.b0;
    run_pole_recurrence(w, n, e, 2);
}

}  // namespace tf1::model
