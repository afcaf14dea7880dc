#include "fit/delay_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "options/delay.h"
#include "fit/arx_regression.h"

namespace tf1::engine {
namespace {

double equation_error_loss(Form form, const std::vector<double>& u, const std::vector<double>& y) {
    const std::optional<std::vector<double>> theta = arx_least_squares(form, u, y);
    if (!theta) return std::numeric_limits<double>::infinity();
    const double loss = arx_loss(form, u, y, *theta);
    return std::isfinite(loss) ? loss : std::numeric_limits<double>::infinity();
}

}  // namespace

std::vector<double> equation_error_losses(Form form, const std::vector<double>& u, const std::vector<double>& y,
                                          std::size_t max) {
    std::vector<double> losses;
    for (std::size_t d = 0; d <= max; ++d) losses.push_back(equation_error_loss(form, delayed_input(u, d), y));
    return losses;
}

std::size_t largest_usable_delay(Form form, std::size_t n) {
    const std::size_t needed = kDrivenPerParameter * static_cast<std::size_t>(parameter_count(form));
    return n > needed ? n - needed : 0;
}

}  // namespace tf1::engine
