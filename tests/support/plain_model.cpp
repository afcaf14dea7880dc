/*
 * Computes the model's residuals and its derivatives by direct summation over one caller-owned
 * block of 3n doubles: u, then y, then a work region w. Both entry points fill w with an impulse
 * response and pass it to convolve, so w is overwritten on each call. The jacobian writes one
 * column of n values per parameter and leaves the a1 response in w.
 */
#include "plain_model.h"

namespace tf1::plain {
namespace {

struct Coefficients {
    double b0, b1, a1;
};

Coefficients unpack(const std::int32_t* npar, const double* params) {
    // Only 2 selects the short form; every other value, even 0 or -5, reads three parameters.
    if (*npar == 2) return {params[0], 0.0, params[1]};
    return {params[0], params[1], params[2]};
}

}  // namespace

void convolve(const double* w, const double* u, const double* y, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j <= i; ++j) {
            const double product = w[i - j] * u[j];
            s = product + s;
        }
        // -0.0 - +0.0 and s - 0.0 in round-down are not s, so a missing y is
        // not the same as a zero one.
        out[i] = y ? s - y[i] : s;
    }
}

void residual(const std::int32_t* nobs, const std::int32_t* npar, const double* params,
              double* data, double* resid) {
    // Must come before the cast, which would turn a negative count into a huge size.
    if (*nobs <= 0) return;
    const std::size_t n = static_cast<std::size_t>(*nobs);
    const auto [b0, b1, a1] = unpack(npar, params);
    double* w = data + 2 * n;
    const double e = -1.0 * a1;
    w[0] = b0;
    if (n > 1) {
        const double a1b0 = a1 * b0;
        // With b0 = 2, b1 = 1, a1 = -0.5, w starts 2, 2, 1.
        w[1] = b1 - a1b0;
    }
    for (std::size_t k = 2; k < n; ++k) w[k] = w[k - 1] * e;
    convolve(w, data, data + n, resid, n);
}

void jacobian(const std::int32_t* nobs, const std::int32_t* npar, const double* params,
              double* data, double* jac) {
    if (*nobs <= 0) return;
    const std::size_t n = static_cast<std::size_t>(*nobs);
    const auto [b0, b1, a1] = unpack(npar, params);
    double* w = data + 2 * n;
    const double e = -1.0 * a1;

    // b0: 1, e, e^2, ...
    w[0] = 1.0;
    for (std::size_t k = 1; k < n; ++k) w[k] = w[k - 1] * e;
    convolve(w, data, nullptr, jac, n);
    double* column = jac + n;

    if (*npar != 2) {  // b1: 0, 1, e, e^2, ...
        w[0] = 0.0;
        if (n > 1) w[1] = 1.0;
        for (std::size_t k = 2; k < n; ++k) w[k] = w[k - 1] * e;
        convolve(w, data, nullptr, column, n);
        column += n;
    }

    // a1: 0, -b0, then -(k-1) p b1 with p = e^(k-2), minus k p b0 with p = e^(k-1).
    w[0] = 0.0;
    if (n > 1) w[1] = -1.0 * b0;
    double p = 1.0;
    // At k = 2, p is still 1, so first is -b1; p then becomes e and w[2] = -b1 - 2 e b0.
    for (std::size_t k = 2; k < n; ++k) {
        const double minus_k_less_one = -static_cast<double>(k - 1);
        double first = minus_k_less_one * p;
        first = first * b1;
        p = p * e;
        double second = static_cast<double>(k) * p;
        second = second * b0;
        w[k] = first - second;
    }
    convolve(w, data, nullptr, column, n);
}

}  // namespace tf1::plain
