// The exact band's speed, as effective rates: n(n+1)/2 terms per
// convolution divided by the time, whatever the band skipped, and each as a
// fraction of this machine's peak measured in the same run
// (machine_peak.h).  Two tables:
//  - every kernel of the table that runs here, summing in full (a pole too
//    slow for a band), at each n;
//  - dllfunc1 and dlldfunc1 (two-parameter form: two convolutions) at each
//    n for a fast pole (a1 = -0.95) with a PRBS input and with a step after
//    a long zero prefix, a slow pole (-0.995) and one with no band
//    (-0.99999).
// band_rate [SECONDS [N...]]: about SECONDS per row (default 0.5); n =
// 10,000 and 200,000 unless N are given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "best_of_runs.h"
#include "kernel_table.h"
#include "machine_peak.h"
#include "tf1.h"

namespace {

using tf1::bench::best_seconds_per_call;

struct Record {
    const char* name;
    double a1;
    bool step;  // a step at n/2 after zeros, else a PRBS of +-1
};

const Record kRecords[] = {
    {"fast PRBS", -0.95, false},
    {"fast step", -0.95, true},
    {"slow PRBS", -0.995, false},
    {"no band", -0.99999, false},
};

std::vector<double> input(std::size_t n, bool step) {
    std::vector<double> u(n);
    std::mt19937 rng(7);
    double level = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (step) u[i] = i < n / 2 ? 0.0 : 1.0;
        else {
            if (rng() % 8 == 0) level = -level;  // switches every 8 samples on average
            u[i] = level;
        }
    }
    return u;
}

double terms(std::size_t n, double columns) { return columns * static_cast<double>(n) * (static_cast<double>(n) + 1) / 2; }

// Seconds per call, the best of a few runs (at least 3; more while they
// take under `seconds` in all).
template <class Call>
double time_call(Call&& call, double seconds) {
    return best_seconds_per_call(call, seconds, 1, 25, seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    std::vector<std::size_t> lengths;
    for (int a = 2; a < argc; ++a) lengths.push_back(static_cast<std::size_t>(std::atol(argv[a])));
    if (lengths.empty()) lengths = {10000, 200000};

    const tf1::bench::Peak peak = tf1::bench::measure_peak(0.5);
    std::printf("peak: %.3g terms/s, one core, %s vectors (independent multiply-then-add chains)\n\n",
                peak.terms_per_second, peak.vectors);

    std::printf("%-8s %8s %14s %9s   (full sums, no band)\n", "kernel", "n", "terms/s", "of peak");
    for (const std::size_t n : lengths) {
        if (n > 20000) continue;  // the full sums of long records take seconds
        std::vector<double> w(n), u = input(n, false), out(n);
        w[0] = 1.0;
        for (std::size_t k = 1; k < n; ++k) w[k] = w[k - 1] * 0.99999;
        const tf1::model::Convolution c{w.data(), u.data(), nullptr, out.data(), nullptr, n};
        for (const tf1::model::KernelInfo& k : tf1::model::kKernels) {
            if (!tf1::model::runs_here(k)) continue;
            const double t = time_call([&] { k.run(c, 0, n); }, seconds);
            std::printf("%-8s %8zu %14.4g %9.3f\n", k.name, n, terms(n, 1) / t, terms(n, 1) / t / peak.terms_per_second);
            std::fflush(stdout);
        }
    }

    std::printf("\n%-10s %-10s %8s %14s %9s %10s\n", "function", "record", "n", "effective/s", "x peak", "seconds");
    for (const std::size_t n : lengths) {
        for (const Record& r : kRecords) {
            for (const bool jacobian : {false, true}) {
                const std::vector<double> u = input(n, r.step);
                std::vector<double> data(3 * n, 0.0), out(2 * n);
                for (std::size_t i = 0; i < n; ++i) data[i] = u[i], data[n + i] = 0.5 * u[i];
                const std::int32_t nobs = static_cast<std::int32_t>(n), npar = 2;
                const double params[2] = {0.7, r.a1};
                const tf1_model_fn fn = jacobian ? dlldfunc1 : dllfunc1;
                const double t = time_call([&] { fn(&nobs, &npar, params, data.data(), out.data()); }, seconds);
                const double effective = terms(n, jacobian ? 2 : 1) / t;
                std::printf("%-10s %-10s %8zu %14.4g %9.3f %10.4g\n", jacobian ? "dlldfunc1" : "dllfunc1", r.name, n,
                            effective, effective / peak.terms_per_second, t);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
