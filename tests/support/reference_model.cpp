#include "reference_model.h"

#include <cstddef>

namespace tf1::test {
namespace {

struct Triple {
    double b0, b1, a1;
};

Triple unpack(std::int32_t npar, const std::vector<double>& params) {
    if (npar == 2) return {params[0], 0.0, params[1]};
    return {params[0], params[1], params[2]};
}

// s_i = sum over j = 0..i of w[i-j]*u[j], from +0.0, in increasing j.
std::vector<double> causal_convolution(const std::vector<double>& w, const std::vector<double>& u) {
    std::vector<double> s(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j <= i; ++j) {
            const double product = w[i - j] * u[j];
            sum = product + sum;
        }
        s[i] = sum;
    }
    return s;
}

}  // namespace

ModelOutput reference_residual(std::int32_t npar, const std::vector<double>& params,
                               const std::vector<double>& u, const std::vector<double>& y) {
    const Triple t = unpack(npar, params);
    const std::size_t n = u.size();
    const double e = -1.0 * t.a1;
    std::vector<double> w(n);
    w[0] = t.b0;
    if (n >= 2) {
        const double a1b0 = t.a1 * t.b0;
        w[1] = t.b1 - a1b0;
    }
    for (std::size_t k = 2; k < n; ++k) w[k] = w[k - 1] * e;

    std::vector<double> s = causal_convolution(w, u);
    for (std::size_t i = 0; i < n; ++i) s[i] = s[i] - y[i];
    return {w, s};
}

ModelOutput reference_jacobian(std::int32_t npar, const std::vector<double>& params,
                               const std::vector<double>& u) {
    const Triple t = unpack(npar, params);
    const std::size_t n = u.size();
    const double e = -1.0 * t.a1;
    std::vector<double> jac;
    std::vector<double> w(n);

    // b0: 1, e, e^2, ...
    w[0] = 1.0;
    for (std::size_t k = 1; k < n; ++k) w[k] = w[k - 1] * e;
    std::vector<double> column = causal_convolution(w, u);
    jac.insert(jac.end(), column.begin(), column.end());

    if (npar != 2) {  // b1: 0, 1, e, e^2, ...
        w[0] = 0.0;
        if (n >= 2) w[1] = 1.0;
        for (std::size_t k = 2; k < n; ++k) w[k] = w[k - 1] * e;
        column = causal_convolution(w, u);
        jac.insert(jac.end(), column.begin(), column.end());
    }

    // a1: 0, -b0, then -(k-1) p b1 with p = e^(k-2), then minus k p b0 with p = e^(k-1).
    w[0] = 0.0;
    if (n >= 2) w[1] = -1.0 * t.b0;
    double p = 1.0;
    for (std::size_t k = 2; k < n; ++k) {
        const double minus_k_less_one = -static_cast<double>(k - 1);
        double first = minus_k_less_one * p;
        first = first * t.b1;
        p = p * e;
        double second = static_cast<double>(k) * p;
        second = second * t.b0;
        w[k] = first - second;
    }
    column = causal_convolution(w, u);
    jac.insert(jac.end(), column.begin(), column.end());
    return {w, jac};
}

}  // namespace tf1::test
