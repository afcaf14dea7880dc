#include "statistics/toeplitz_form.h"

#include <cmath>

namespace tf1::engine {

std::optional<double> toeplitz_quadratic_form(const std::vector<double>& column, const std::vector<double>& r) {
    const std::size_t m = r.size();
    std::vector<double> l(m * m, 0.0);  // row-major lower triangle
    for (std::size_t j = 0; j < m; ++j) {
        double pivot = column[0];
        for (std::size_t k = 0; k < j; ++k) pivot -= l[j * m + k] * l[j * m + k];
        if (!(pivot > kPivotFloor * column[0])) return std::nullopt;
        l[j * m + j] = std::sqrt(pivot);
        for (std::size_t i = j + 1; i < m; ++i) {
            double s = column[i - j];
            for (std::size_t k = 0; k < j; ++k) s -= l[i * m + k] * l[j * m + k];
            l[i * m + j] = s / l[j * m + j];
        }
    }
    double form = 0;
    std::vector<double> z(m);
    for (std::size_t i = 0; i < m; ++i) {
        double s = r[i];
        for (std::size_t k = 0; k < i; ++k) s -= l[i * m + k] * z[k];
        z[i] = s / l[i * m + i];
        form += z[i] * z[i];
    }
    return form;
}

}  // namespace tf1::engine
