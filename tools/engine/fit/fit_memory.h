// The memory a fit takes, from its per-sample peak as measured on long
// records (bench: /usr/bin/time's maximum resident size at n = 10^5 and
// 4 10^5, the difference per sample, the larger of one thread and all):
// checked against the run's limit
// before the work starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/dataset.h"
#include "options/fit_options.h"

namespace tf1::engine {

// A fit of the record as fitted, one thread of the delay screen: the data,
// its scaled copy, residuals, Jacobians, the regressors of the start and
// the statistics' series.
inline constexpr std::uint64_t kFitBytesPerSample = 448;
// Each further thread of the delay screen holds its own candidate's work,
// and its share of the results handed over in order (kScreenLookAhead per
// thread at most, a residual each) and of the contenders' stages kept for
// their second fit (measured: 188 bytes a sample with eight threads).
inline constexpr std::uint64_t kScreenThreadBytesPerSample = 224;
// A row of a file as read: its text is counted apart; the numbers of the
// columns read, its line number and the record's copies before the fit.
inline constexpr std::uint64_t kReadBytesPerRow = 48;

// Bytes per sample of the record as fitted (n samples) with these options.
std::uint64_t fit_bytes_per_sample(const FitOptions& options, std::size_t n);

// What a row of a file costs as read and fitted: the reader's estimate
// (a decimated record fits K times fewer samples).
std::uint64_t bytes_per_row_read(const FitOptions& options);

// Throws InputError when fitting `data` (the record as fitted, read from
// `read_n` samples) would need more than the options' memory limit.
void check_fit_memory(const DataSet& data, std::size_t read_n, const FitOptions& options);

}  // namespace tf1::engine
