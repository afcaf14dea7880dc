/*
 * Simulates PI loops around a sampled first-order plant and turns a set of randomly drawn models
 * into pointwise bands around the nominal curves. coefficient_draws makes the models from a
 * Cholesky factor and a seeded generator; tuning_responses takes them, maps each to a plant
 * through PlantMaker, and simulates the loops of the rules that have settings. bode_band works on
 * the coefficients directly, at the data's sample time, so it needs no plant. Nothing is shared
 * between calls, and an empty set of draws makes each band collapse onto its nominal curve.
 */
#include "readings/loop_response.h"

#include <algorithm>
#include <cmath>

#include "core/portable_math.h"

namespace tf1::engine {
namespace {

// splitmix64: a whole-number generator, the same on every platform.
struct Generator {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The top 53 bits fit a double exactly; the added half keeps 0 out, so the logarithm in
    // coefficient_draws stays finite.
    double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }  // in (0, 1)
};

// Cholesky factor L (m by m, row-major) of a positive semi-definite C: a
// pivot that is not positive leaves its column 0 (a direction without spread).
std::vector<double> cholesky(const std::vector<double>& c, std::size_t m) {
    std::vector<double> l(m * m, 0.0);
    // Column j needs the finished columns to its left, and only the diagonal and lower triangle of
    // c are read. For c = [4 2; 2 5] the first column is 2, 1 and the second pivot 5 - 1 = 4, so l
    // = [2 0; 1 2].
    for (std::size_t j = 0; j < m; ++j) {
        double d = c[j * m + j];
        for (std::size_t k = 0; k < j; ++k) d -= l[j * m + k] * l[j * m + k];
        // Negated so that a NaN pivot is skipped too, along with zero and the small negatives
        // rounding leaves.
        if (!(d > 0)) continue;
        const double root = std::sqrt(d);
        l[j * m + j] = root;
        for (std::size_t i = j + 1; i < m; ++i) {
            double s = c[i * m + j];
            for (std::size_t k = 0; k < j; ++k) s -= l[i * m + k] * l[j * m + k];
            l[i * m + j] = s / root;
        }
    }
    return l;
}

// Sorted copies' 2.5% and 97.5% points (NaN, a diverged draw, counts as +inf).
void band_points(std::vector<double>& v, double& lower, double& upper) {
    // NaN breaks the ordering std::sort requires, so it has to go before the sort.
    for (double& x : v)
        if (std::isnan(x)) x = HUGE_VAL;
    std::sort(v.begin(), v.end());
    // v must not be empty, or n - 1 wraps. Ranks count from 0 and round to the nearest: 200 draws
    // give 4.975, so rank 5, and 194.025, so rank 194.
    const std::size_t n = v.size();
    const std::size_t lo = static_cast<std::size_t>(std::floor(0.025 * static_cast<double>(n - 1) + 0.5));
    const std::size_t hi = static_cast<std::size_t>(std::floor(0.975 * static_cast<double>(n - 1) + 0.5));
    lower = v[lo];
    upper = v[hi];
}

// Kept samples: every `stride`-th of n.
std::size_t stride_for(std::size_t n, std::size_t points) { return (n + points - 1) / points; }

// The time the responses need: the slowest rule's settling, some 5 Ti past the dead time.
std::size_t horizon_samples(const std::vector<RuleResponse>& rules) {
    // The longest need among the rules sets one horizon for all. Dead time 2, ti 10, tau_c 3 and
    // sample time 0.5 give 6 + 80 = 86 seconds, 172 samples.
    double h = 0, ts = 0;
    for (const RuleResponse& r : rules)
        if (r.tuning.settings) {
            const PiSettings& s = *r.tuning.settings;
            h = std::max(h, 3 * s.effective_dead_time + 8 * std::max(s.ti, s.tau_c));
            ts = s.sample_time;
        }
    if (!(ts > 0)) return 0;
    const double n = std::ceil(h / ts);
    return static_cast<std::size_t>(std::clamp(n, 60.0, 100000.0));
}

// The characteristic polynomial's tail (loop_check.h), stable or not.
bool loop_stable(const SampledLag& p, double kc, double ti, double ts) {
    // c[k] is the factor of q^k and so of z^(m-k), which makes the array a polynomial in z with
    // leading 1. The PI's and the plant's numerators together reach q^(d+3).
    const std::size_t m = std::max<std::size_t>(2, p.d + 3);
    std::vector<double> c(m + 1, 0.0);
    c[0] = 1;
    c[1] += -1 - p.a;
    c[2] += p.a;
    const double r0 = kc * (1 + ts / ti), r1 = -kc;
    // Added, not assigned: with a short delay these powers overlap those above. For d = 0 they
    // fall on c[1], c[2] and c[3].
    c[p.d + 1] += r0 * p.b0;
    c[p.d + 2] += r0 * p.b1 + r1 * p.b0;
    c[p.d + 3] += r1 * p.b1;
    return schur_stable(std::vector<double>(c.begin() + 1, c.end()));
}

LoopResponse response(const SampledLag& nominal, const std::vector<SampledLag>& plants, const PiSettings& s,
                      double load, std::size_t n) {
    LoopResponse r;
    // The stride rounds up, so the limit on points holds: 1000 samples give stride 3 and 334 kept
    // samples.
    const std::size_t stride = stride_for(n, kResponsePoints);
    std::vector<double> y, u;
    simulate_loop(nominal, s.kc, s.ti, s.sample_time, load, n, y, u);
    for (std::size_t k = 0; k < n; k += stride) {
        r.time.push_back(static_cast<double>(k) * s.sample_time);
        r.output.value.push_back(y[k]);
        r.input.push_back(u[k]);
    }
    const std::size_t kept = r.time.size();
    if (plants.empty()) {
        r.output.lower = r.output.upper = r.output.value;
        return r;
    }
    // One row per kept sample, one column per plant, because band_points sorts across the plants
    // at one instant. From here on y and u are scratch.
    std::vector<std::vector<double>> at(kept, std::vector<double>(plants.size()));
    for (std::size_t j = 0; j < plants.size(); ++j) {
        simulate_loop(plants[j], s.kc, s.ti, s.sample_time, load, n, y, u);
        for (std::size_t i = 0; i < kept; ++i) at[i][j] = y[i * stride];
    }
    r.output.lower.resize(kept);
    r.output.upper.resize(kept);
    for (std::size_t i = 0; i < kept; ++i) band_points(at[i], r.output.lower[i], r.output.upper[i]);
    return r;
}

}  // namespace

std::vector<Coefficients> coefficient_draws(Form form, const std::vector<double>& params,
                                            const std::vector<double>& covariance, const std::vector<int>& exponents,
                                            std::size_t count, std::uint64_t seed) {
    const std::size_t m = params.size();
    std::vector<Coefficients> out;
    // An unusable covariance gives no draws rather than an error; the bands then show the nominal
    // curves alone.
    if (m == 0 || covariance.size() != m * m) return out;
    for (const double c : covariance)
        if (!std::isfinite(c)) return out;
    const std::vector<double> l = cholesky(covariance, m);
    Generator g{seed};
    std::vector<double> z(m), p(m);
    for (std::size_t n = 0; n < count; ++n) {
        // Box-Muller, in pairs.
        for (std::size_t i = 0; i < m; i += 2) {
            // The first uniform sets the radius, the second the angle t in half turns, and their
            // order is part of the reproducible sequence. With odd m the last sine is dropped:
            // three parameters use four uniforms per draw.
            const double r = std::sqrt(-2 * log_portable(g.uniform())), t = 2 * g.uniform();
            z[i] = r * cos_pi(t);
            if (i + 1 < m) z[i + 1] = r * sin_pi(t);
        }
        for (std::size_t i = 0; i < m; ++i) {
            double s = 0;
            for (std::size_t j = 0; j <= i; ++j) s += l[i * m + j] * z[j];
            // s is row i of L z, which has covariance L L^T in scaled units. Only this deviation
            // is multiplied by 2^exponents[i], not the mean: s = 0.5 with exponent 3 adds 4.
            p[i] = params[i] + std::ldexp(s, i < exponents.size() ? exponents[i] : 0);
        }
        out.push_back(coefficients_of(form, p));
    }
    return out;
}

void simulate_loop(const SampledLag& p, double kc, double ti, double ts, double load, std::size_t n,
                   std::vector<double>& y, std::vector<double>& u) {
    y.assign(n, 0.0);
    u.assign(n, 0.0);
    std::vector<double> v(n, 0.0);  // the process input: u plus the load
    // A nonzero load holds the setpoint at 0, so a run has one step or the other.
    const double r = load != 0 ? 0.0 : 1.0, l = load, integral = ts / ti;
    // Zeros are the loop at rest, so the first error of a setpoint step counts as a full change:
    // kc = 2 and ts/ti = 0.1 give u_0 = 2 * 1.1 = 2.2.
    double y_before = 0, u_before = 0, e_before = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // y_k = a y_(k-1) + b0 v_(k-d-1) + b1 v_(k-d-2)
        double yk = p.a * y_before;
        // The guards keep the unsigned index from wrapping. The newest input read is v[k - 1] or
        // older, which is why y can be computed before this sample's u.
        if (k >= p.d + 1) yk += p.b0 * v[k - p.d - 1];
        if (k >= p.d + 2) yk += p.b1 * v[k - p.d - 2];
        const double e = r - yk;
        const double uk = u_before + kc * ((e - e_before) + integral * e);
        y[k] = yk;
        u[k] = uk;
        v[k] = uk + l;
        y_before = yk;
        u_before = uk;
        e_before = e;
    }
}

std::optional<SampledLag> PlantMaker::operator()(const Coefficients& c) const {
    if (!resample) {
        // SampledLag carries q^(d+1), so a delay of D samples is d = D - 1, which would wrap for D
        // = 0.
        if (delay == 0) return std::nullopt;
        return SampledLag{c.b0, c.b1, -c.a1, delay - 1};
    }
    // The equivalent K, tau, theta (fopdt.h), then held and sampled at the controller's Ts.
    const double a = -c.a1, sum = c.b0 + c.b1;
    if (!(a > 0 && a < 1) || !(sum != 0) || !std::isfinite(sum)) return std::nullopt;
    const double k = sum / (1 + c.a1), tau = -data_ts / log_portable(a);
    // This is c = a^(1 - f) of loop_check.h, solved from b0 = K (1 - c). The clamp keeps f in [0,
    // 1], so theta lies between delay - 1 and delay data samples before the shift. With a = 0.5,
    // b0 = 0.5, b1 = 0, delay 3 and data_ts 1, hold is 0.5 and theta 3 - 1 = 2.
    const double hold = std::clamp(1 - c.b0 * (1 + c.a1) / sum, a, 1.0);
    const double theta = std::max(0.0, static_cast<double>(delay) * data_ts + tau * log_portable(hold) + dead_time_shift);
    if (!std::isfinite(k) || !std::isfinite(tau) || !std::isfinite(theta)) return std::nullopt;
    return sampled_lag(k, tau, theta, control_ts);
}

BodeBand bode_band(const Coefficients& fitted, const std::vector<Coefficients>& draws, std::size_t delay, double ts) {
    BodeBand b;
    using C = PortableComplex;
    constexpr double kPi = sin_cos_pi_detail::kPi;
    // From a decade below the corner 1/tau (or 1e-3 of Nyquist) to Nyquist, in radians per sample.
    const double a = -fitted.a1;
    const double corner = a > 0 && a < 1 ? -log_portable(a) : 1e-3 * kPi;
    // A pole at 0.9 has its corner at 0.105, so the sweep starts at 1e-3 pi; one at 0.999 starts
    // near 1e-4. The floor limits the sweep to six decades however close the pole is to 1.
    const double low = std::max(1e-6 * kPi, std::min(1e-3 * kPi, 0.1 * corner));
    const double log_low = log_portable(low), log_high = log_portable(kPi);
    std::vector<double> w(kBodePoints);
    // Evenly spaced in the logarithm, with the last point set to pi itself so that rounding cannot
    // move it off Nyquist.
    for (std::size_t i = 0; i < kBodePoints; ++i)
        w[i] = i + 1 == kBodePoints ? kPi
                                    : exp_portable(log_low + (log_high - log_low) * static_cast<double>(i) /
                                                                 static_cast<double>(kBodePoints - 1));
    // |G| and the unwrapped phase (degrees) of q^D (b0 + b1 q)/(1 + a1 q), q = e^(-jw);
    // start: the branch nearest `start` at the lowest frequency.
    auto curve = [&](const Coefficients& c, std::vector<double>& mag, std::vector<double>& phase, double start) {
        mag.resize(kBodePoints);
        phase.resize(kBodePoints);
        double before = 0;
        for (std::size_t i = 0; i < kBodePoints; ++i) {
            const C q = unit_at_half_turns(w[i] / kPi);
            const C g = (C{c.b0, 0} + c.b1 * q) / (C{1, 0} + c.a1 * q);
            mag[i] = abs(g);
            // Whole turns are added to stay nearest the previous point: 179 followed by -179
            // becomes 181.
            double p = arg(g) * 180 / kPi;
            if (i == 0) p += 360 * std::round((start - p) / 360);
            else p += 360 * std::round((before - p) / 360);
            before = p;
            // The delay's phase is added after unwrapping, since a long delay can turn it by more
            // than 180 degrees between neighbouring points, which the nearest-branch rule would
            // misread. Ten samples add -1800 degrees at Nyquist.
            phase[i] = p - static_cast<double>(delay) * w[i] * 180 / kPi;
        }
    };
    curve(fitted, b.magnitude.value, b.phase.value, 0.0);
    // The fitted curve comes first because its phase anchors the draws; on branches of their own
    // they could lie whole turns apart and stretch the band.
    const double start = b.phase.value.empty() ? 0.0 : b.phase.value[0];
    for (std::size_t i = 0; i < kBodePoints; ++i) b.frequency.push_back(w[i] / ts);
    if (draws.empty()) {
        b.magnitude.lower = b.magnitude.upper = b.magnitude.value;
        b.phase.lower = b.phase.upper = b.phase.value;
        return b;
    }
    std::vector<std::vector<double>> mags(kBodePoints, std::vector<double>(draws.size())), phases = mags;
    std::vector<double> m, p;
    for (std::size_t j = 0; j < draws.size(); ++j) {
        curve(draws[j], m, p, start);
        for (std::size_t i = 0; i < kBodePoints; ++i) {
            mags[i][j] = m[i];
            phases[i][j] = p[i];
        }
    }
    for (Band* band : {&b.magnitude, &b.phase}) {
        band->lower.resize(kBodePoints);
        band->upper.resize(kBodePoints);
    }
    for (std::size_t i = 0; i < kBodePoints; ++i) {
        band_points(mags[i], b.magnitude.lower[i], b.magnitude.upper[i]);
        band_points(phases[i], b.phase.lower[i], b.phase.upper[i]);
    }
    return b;
}

TuningResponses tuning_responses(std::vector<RuleResponse> rules, const Coefficients& fitted,
                                 const std::vector<Coefficients>& draws, const PlantMaker& make_plant,
                                 std::optional<SampledLag> nominal, double load) {
    TuningResponses t;
    t.load_step = load;
    t.draws = draws.size();
    t.band_how = draws.empty()
                     ? "no covariance: the fitted model's response alone"
                     : "pointwise 2.5% to 97.5% of " + std::to_string(draws.size()) +
                           " models drawn from the normal distribution of the parameters with the advised "
                           "covariance (fixed seed)";
    t.bode = bode_band(fitted, draws, make_plant.delay, make_plant.data_ts);
    if (!nominal) nominal = make_plant(fitted);
    std::vector<SampledLag> plants;
    // Draws without a plant drop out of the response bands, while t.draws still counts them.
    for (const Coefficients& c : draws)
        if (std::optional<SampledLag> p = make_plant(c)) plants.push_back(*p);
    const std::size_t n = horizon_samples(rules);
    for (RuleResponse& r : rules) {
        if (!r.tuning.settings) continue;
        if (!nominal || n == 0) {
            r.stable_draws_reason = "no sampled model of the loop (a delay of 0 samples)";
            continue;
        }
        const PiSettings& s = *r.tuning.settings;
        r.setpoint = response(*nominal, plants, s, 0.0, n);
        // A load of 0 would make simulate_loop run the setpoint step again.
        if (std::isfinite(load) && load != 0) r.load = response(*nominal, plants, s, load, n);
        if (plants.empty()) r.stable_draws_reason = "no models drawn";
        else if (nominal->d + 3 > static_cast<std::size_t>(kDrawCheckDegree))
            r.stable_draws_reason = "not counted: the dead time is over " + std::to_string(kDrawCheckDegree - 3) +
                                    " samples";
        else {
            std::size_t stable = 0;
            for (const SampledLag& p : plants) stable += loop_stable(p, s.kc, s.ti, s.sample_time) ? 1 : 0;
            // A draw without an equivalent (its pole outside (0, 1)) counts as not stable.
            r.stable_draws = stable;
        }
    }
    t.rules = std::move(rules);
    return t;
}

}  // namespace tf1::engine
