// The samples whose y is missing (NaN in the data set): their rows are left
// out of an output-error fit by a zero residual and a zero Jacobian row, so
// that they weigh nothing, while their u still drives the model.  The
// models are handed y with 0 there, so that every number they compute stays
// finite.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace tf1::engine {

class MissingRows {
public:
    MissingRows() = default;
    explicit MissingRows(std::span<const double> y) {
        for (std::size_t k = 0; k < y.size(); ++k)
            if (std::isnan(y[k])) rows_.push_back(k);
    }
    bool empty() const { return rows_.empty(); }
    std::size_t count() const { return rows_.size(); }
    // y with 0 in place of each missing value.
    std::vector<double> filled(std::span<const double> y) const {
        std::vector<double> out(y.begin(), y.end());
        for (const std::size_t k : rows_) out[k] = 0;
        return out;
    }
    // Zeroes the missing rows of `columns` columns of n rows each.
    void clear(double* values, std::size_t n, std::size_t columns = 1) const {
        for (std::size_t c = 0; c < columns; ++c)
            for (const std::size_t k : rows_) values[c * n + k] = 0;
    }

private:
    std::vector<std::size_t> rows_;
};

}  // namespace tf1::engine
