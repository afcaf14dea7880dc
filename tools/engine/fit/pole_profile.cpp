#include "fit/pole_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/all_finite.h"
#include "core/ordered_runner.h"
#include "fit/missing_rows.h"
#include "numerics/dense.h"

namespace tf1::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kBasisRank = 1e-10;  // as the fit's own projection (fit/drift_in_fit.cpp)

}  // namespace

namespace {

// The poles of one pass over the data: their recursions are independent
// chains of operations, which the processor overlaps (one pole alone waits
// on its own multiply and add at every sample).
constexpr std::size_t kBlock = 8;
// The poles of a pass in the baseline kernel: the 128-bit registers' two
// lanes, with which the block's sums of a pass stay in registers.
constexpr std::size_t kBaselineLanes = 2;

// The RSS of the difference equation at these parameters, from its
// residuals (0 where y is missing); with terms, the offset, slope and level that fit them best
// projected out as the fit projects them (fit/drift_in_fit.h: the columns
// 1, k - (n - 1)/2 and the model's delayed step response, the last ones
// left out where the Gram matrix cannot take them).
double direct_rss(std::span<const double> u, std::span<const double> y, const std::vector<double>& params,
                  LinearTerms terms, std::size_t delay) {
    const std::size_t n = u.size();
    const double b0 = params.front(), b1 = params.size() == 3 ? params[1] : 0.0, pole = -params.back();
    std::vector<double> r(n), columns;
    double x = 0, before = 0;
    for (std::size_t k = 0; k < n; ++k) {
        before = x;
        x = pole * x + u[k];
        r[k] = std::isnan(y[k]) ? 0.0 : b0 * x + b1 * before - y[k];
    }
    if (terms.any()) {
        const double centre = 0.5 * static_cast<double>(n - 1);
        if (terms.offset) columns.insert(columns.end(), n, 1.0);
        if (terms.slope)
            for (std::size_t k = 0; k < n; ++k) columns.push_back(static_cast<double>(k) - centre);
        if (terms.level) {
            double xs = 0, xs_before = 0;
            for (std::size_t k = 0; k < n; ++k) {
                xs_before = xs;
                xs = pole * xs + (k >= delay ? 1.0 : 0.0);
                columns.push_back(b0 * xs + b1 * xs_before);
            }
        }
        const MissingRows missing(y);
        missing.clear(columns.data(), n, terms.count());
        for (std::size_t q = terms.count(); q > 0; --q) {
            const std::span<const double> basis(columns.data(), q * n);
            const std::optional<std::vector<double>> gram = inverse_gram(basis, q, kBasisRank);
            if (!gram) continue;
            std::vector<double> xtr(q, 0.0), c(q, 0.0);
            for (std::size_t a = 0; a < q; ++a)
                for (std::size_t k = 0; k < n; ++k) xtr[a] += columns[a * n + k] * r[k];
            for (std::size_t a = 0; a < q; ++a)
                for (std::size_t e = 0; e < q; ++e) c[a] += (*gram)[a * q + e] * xtr[e];
            for (std::size_t a = 0; a < q; ++a)
                for (std::size_t k = 0; k < n; ++k) r[k] -= columns[a * n + k] * c[a];
            break;
        }
    }
    double rss = 0;
    for (const double v : r) rss += v * v;
    return std::isfinite(rss) ? rss : kInf;
}

// The columns of one pole's least squares with linear terms, in the order
// they are solved: those the same at every pole (1, t = k - (n - 1)/2, the
// step H at the delay), then the step's transient g = H p^(k - D), then x
// and x' = x_(k-1).  H is left out where it is the column 1 (no delay).
struct Layout {
    std::size_t count = 0, fixed = 0;
    int offset = -1, slope = -1, step = -1, transient = -1, x = -1, lagged = -1;
};

Layout layout(Form form, LinearTerms terms, std::size_t delay, std::size_t n) {
    Layout l;
    auto next = [&l] { return static_cast<int>(l.count++); };
    if (terms.offset) l.offset = next();
    if (terms.slope) l.slope = next();
    const bool level = terms.level && delay < n;
    if (level && (delay > 0 || !terms.offset)) l.step = next();
    l.fixed = l.count;
    if (level) l.transient = next();
    l.x = next();
    if (form == Form::three_parameter) l.lagged = next();
    return l;
}

constexpr std::size_t kMostColumns = 6;

// The sums of ranked_rss_with_terms' normal equations: of the fixed
// columns once; of a fixed and a pole's column, and of two of a pole's, for
// each pole of the block.
struct Sums {
    double ff[kMostColumns][kMostColumns] = {}, fy[kMostColumns] = {};
    double fp[kMostColumns][kMostColumns][kBlock] = {}, pp[kMostColumns][kMostColumns][kBlock] = {};
    double py[kMostColumns][kBlock] = {};
    double syy = 0;
};

// The columns as bits of a mask: offset 1, slope 2, step 4, transient 8, lagged 16
// (x is always there).
constexpr std::size_t kHasOffset = 1, kHasSlope = 2, kHasStep = 4, kHasTransient = 8, kHasLagged = 16, kLayouts = 32;

std::size_t mask_of(const Layout& l) {
    return (l.offset >= 0 ? kHasOffset : 0) | (l.slope >= 0 ? kHasSlope : 0) | (l.step >= 0 ? kHasStep : 0) |
           (l.transient >= 0 ? kHasTransient : 0) | (l.lagged >= 0 ? kHasLagged : 0);
}

// Poles side by side, one lane each: the compiler's vectors of W lanes (of
// the instruction set built for, or lane by lane where it has none), so
// that each lane's operations are those of a scalar pass, in its order.
template <std::size_t W>
struct LanesOf;
template <>
struct LanesOf<2> {
    typedef double type __attribute__((vector_size(2 * sizeof(double))));
};
template <>
struct LanesOf<4> {
    typedef double type __attribute__((vector_size(4 * sizeof(double))));
};
template <>
struct LanesOf<8> {
    typedef double type __attribute__((vector_size(8 * sizeof(double))));
};
template <std::size_t W>
using Lanes = typename LanesOf<W>::type;

// One pass over the record for W of a block's poles (from lane `first` of
// `out`), one instantiation a layout: with the column counts known the
// loops over the columns unroll, and with W the instruction set's width the
// sums stay in registers.  Every sum adds the same products in the same
// order as a pass for one pole would; a product with the offset's column 1
// is its other factor, exactly, and is added as it.
template <std::size_t Mask, std::size_t W>
[[gnu::always_inline]] inline void part_sums(std::span<const double> u, std::span<const double> y,
                                             const double* poles, std::size_t delay, Sums& out, std::size_t first) {
    using V = Lanes<W>;
    constexpr bool offset = (Mask & kHasOffset) != 0, slope = (Mask & kHasSlope) != 0, step = (Mask & kHasStep) != 0;
    constexpr bool transient = (Mask & kHasTransient) != 0, lagged = (Mask & kHasLagged) != 0;
    constexpr std::size_t f = std::size_t{offset} + slope + step, pc = std::size_t{transient} + 1 + lagged;
    constexpr std::size_t at_slope = offset, at_step = std::size_t{offset} + slope, at_x = transient;
    const std::size_t n = u.size();
    const double centre = 0.5 * static_cast<double>(n - 1);
    V pole;
    for (std::size_t j = 0; j < W; ++j) pole[j] = poles[first + j];
    const V zero = {}, one = zero + 1.0;  // a scalar operand stands for every lane
    double ff[f + 1][f + 1] = {}, fy[f + 1] = {}, fv[f + 1] = {};
    V fp[f + 1][pc], pp[pc][pc], py[pc], pv[pc];
    for (std::size_t c = 0; c < pc; ++c) {
        py[c] = pv[c] = zero;
        for (std::size_t a = 0; a <= f; ++a) fp[a][c] = zero;
        for (std::size_t d = 0; d < pc; ++d) pp[c][d] = zero;
    }
    V x = zero, before = zero, g = zero;
    double syy = 0;
    for (std::size_t k = 0; k < n; ++k) {
        before = x;
        x = pole * x + u[k];
        if constexpr (transient) g = k == delay ? one : pole * g;
        const double yk = y[k];
        if (std::isnan(yk)) continue;  // weighs nothing; u still drives x and g
        syy += yk * yk;
        if constexpr (offset) fv[0] = 1.0;
        if constexpr (slope) fv[at_slope] = static_cast<double>(k) - centre;
        if constexpr (step) fv[at_step] = k >= delay ? 1.0 : 0.0;
        if constexpr (transient) pv[0] = g;
        pv[at_x] = x;
        if constexpr (lagged) pv[at_x + 1] = before;
        for (std::size_t a = 0; a < f; ++a) {
            if (offset && a == 0) {
                for (std::size_t b = a; b < f; ++b) ff[a][b] += fv[b];
                fy[a] += yk;
                for (std::size_t c = 0; c < pc; ++c) fp[a][c] += pv[c];
            } else {
                for (std::size_t b = a; b < f; ++b) ff[a][b] += fv[a] * fv[b];
                fy[a] += fv[a] * yk;
                for (std::size_t c = 0; c < pc; ++c) fp[a][c] += fv[a] * pv[c];
            }
        }
        for (std::size_t c = 0; c < pc; ++c) {
            for (std::size_t d = c; d < pc; ++d) pp[c][d] += pv[c] * pv[d];
            py[c] += pv[c] * yk;
        }
    }
    out.syy = syy;
    for (std::size_t a = 0; a < f; ++a) {
        out.fy[a] = fy[a];
        for (std::size_t b = 0; b < f; ++b) out.ff[a][b] = ff[a][b];
        for (std::size_t c = 0; c < pc; ++c)
            for (std::size_t j = 0; j < W; ++j) out.fp[a][c][first + j] = fp[a][c][j];
    }
    for (std::size_t c = 0; c < pc; ++c) {
        for (std::size_t j = 0; j < W; ++j) out.py[c][first + j] = py[c][j];
        for (std::size_t d = 0; d < pc; ++d)
            for (std::size_t j = 0; j < W; ++j) out.pp[c][d][first + j] = pp[c][d][j];
    }
}

// A block of poles (every block a full one, unused poles 0) in passes of W
// poles each: the fixed columns' sums are the same in every pass.
template <std::size_t Mask, std::size_t W>
[[gnu::always_inline]] inline void block_sums(std::span<const double> u, std::span<const double> y,
                                              const double* poles, std::size_t delay, Sums& out) {
    static_assert(kBlock % W == 0);
    for (std::size_t first = 0; first < kBlock; first += W) part_sums<Mask, W>(u, y, poles, delay, out, first);
}

using BlockSums = void (*)(std::span<const double>, std::span<const double>, const double*, std::size_t, Sums&);

// The instantiations for the baseline instruction set and, on x86, for
// AVX2 (four poles a pass) and AVX-512, whose 32 registers of 8 lanes hold
// a block's sums: the same operations on each lane, so the same bits.  (No
// FMA: the products and sums stay separate operations.)
template <std::size_t Mask>
void block_sums_baseline(std::span<const double> u, std::span<const double> y, const double* poles,
                         std::size_t delay, Sums& out) {
    block_sums<Mask, kBaselineLanes>(u, y, poles, delay, out);
}

#if defined(__x86_64__) || defined(__i386__)
#define TF1_PROFILE_X86 1
template <std::size_t Mask>
[[gnu::target("avx2")]] void block_sums_avx2(std::span<const double> u, std::span<const double> y,
                                             const double* poles, std::size_t delay, Sums& out) {
    block_sums<Mask, 4>(u, y, poles, delay, out);
}
template <std::size_t Mask>
[[gnu::target("avx512f")]] void block_sums_avx512(std::span<const double> u, std::span<const double> y,
                                                  const double* poles, std::size_t delay, Sums& out) {
    block_sums<Mask, 8>(u, y, poles, delay, out);
}
#endif

template <std::size_t... Masks>
constexpr std::array<BlockSums, kLayouts> baseline_table(std::index_sequence<Masks...>) {
    return {&block_sums_baseline<Masks>...};
}
constexpr std::array<BlockSums, kLayouts> kBaselineSums = baseline_table(std::make_index_sequence<kLayouts>{});
#if TF1_PROFILE_X86
template <std::size_t... Masks>
constexpr std::array<BlockSums, kLayouts> avx2_table(std::index_sequence<Masks...>) {
    return {&block_sums_avx2<Masks>...};
}
constexpr std::array<BlockSums, kLayouts> kAvx2Sums = avx2_table(std::make_index_sequence<kLayouts>{});
template <std::size_t... Masks>
constexpr std::array<BlockSums, kLayouts> avx512_table(std::index_sequence<Masks...>) {
    return {&block_sums_avx512<Masks>...};
}
constexpr std::array<BlockSums, kLayouts> kAvx512Sums = avx512_table(std::make_index_sequence<kLayouts>{});
#endif

// The compiler's runtime asks cpuid, and xgetbv for whether the system
// saves the wide registers.
bool avx2_kernel_runs() {
#if TF1_PROFILE_X86
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool wide_kernel_runs() {
#if TF1_PROFILE_X86
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

// The one place that chooses.
void sums_of_block([[maybe_unused]] ProfileKernel kernel, std::size_t mask, std::span<const double> u,
                   std::span<const double> y, const double* poles, std::size_t delay, Sums& out) {
#if TF1_PROFILE_X86
    const bool automatic = kernel == ProfileKernel::automatic;
    if ((automatic || kernel == ProfileKernel::wide) && wide_kernel_runs())
        return kAvx512Sums[mask](u, y, poles, delay, out);
    if ((automatic || kernel == ProfileKernel::avx2) && avx2_kernel_runs())
        return kAvx2Sums[mask](u, y, poles, delay, out);
#endif
    kBaselineSums[mask](u, y, poles, delay, out);
}

// For each of the m <= kBlock poles, the best b0, b1 and the RSS from the
// normal equations, y'y - beta' X'y, for ranking the grid (the best point's
// RSS is then recomputed from its residuals): the sums of x and x' =
// x_(k-1) (and y), each added in the same order as a pass of its own would.
void ranked_rss(ProfileKernel kernel, Form form, std::span<const double> u, std::span<const double> y,
                const double* poles, std::size_t m, double* rss, std::vector<double>* params) {
    const bool three = form == Form::three_parameter;
    double pole[kBlock] = {};
    std::copy(poles, poles + m, pole);
    Sums sums;
    sums_of_block(kernel, kHasLagged, u, y, pole, 0, sums);
    const double syy = sums.syy;
    const double* s00 = sums.pp[0][0];
    const double* s01 = sums.pp[0][1];
    const double* s11 = sums.pp[1][1];
    const double* s0y = sums.py[0];
    const double* s1y = sums.py[1];
    for (std::size_t j = 0; j < m; ++j) {
        rss[j] = kInf;
        double b0 = 0, b1 = 0;
        if (three) {
            const double det = s00[j] * s11[j] - s01[j] * s01[j];
            if (!(det > 1e-12 * s00[j] * s11[j])) continue;  // the two columns are not told apart
            b0 = (s11[j] * s0y[j] - s01[j] * s1y[j]) / det;
            b1 = (s00[j] * s1y[j] - s01[j] * s0y[j]) / det;
        } else {
            if (!(s00[j] > 0)) continue;
            b0 = s0y[j] / s00[j];
        }
        params[j] = three ? std::vector<double>{b0, b1, -poles[j]} : std::vector<double>{b0, -poles[j]};
        const double r = syy - (b0 * s0y[j] + b1 * s1y[j]);
        if (std::isfinite(r)) rss[j] = r;
    }
}


// ranked_rss with the linear terms: the normal equations of every column
// pair, solved by a Cholesky factorisation that leaves out a column
// dependent on those before it (its pivot below kPivot of its diagonal);
// a pole whose x or x' is left out is not determined.
void ranked_rss_with_terms(ProfileKernel kernel, Form form, std::span<const double> u, std::span<const double> y,
                           const double* poles, std::size_t m, LinearTerms terms, std::size_t delay, double* rss,
                           std::vector<double>* params) {
    constexpr double kPivot = 1e-12;
    const std::size_t n = u.size();
    const Layout l = layout(form, terms, delay, n);
    const std::size_t q = l.count, f = l.fixed;  // all, the fixed columns
    double pole[kBlock] = {};
    std::copy(poles, poles + m, pole);
    Sums sums;
    sums_of_block(kernel, mask_of(l), u, y, pole, delay, sums);
    const auto& ff = sums.ff;
    const auto& fy = sums.fy;
    const auto& fp = sums.fp;
    const auto& pp = sums.pp;
    const auto& py = sums.py;
    const double syy = sums.syy;
    double gram[kMostColumns][kMostColumns][kBlock] = {}, xty[kMostColumns][kBlock] = {};
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t a = 0; a < q; ++a) {
            xty[a][j] = a < f ? fy[a] : py[a - f][j];
            for (std::size_t b = a; b < q; ++b)
                gram[a][b][j] = b < f ? ff[a][b] : a < f ? fp[a][b - f][j] : pp[a - f][b - f][j];
        }
    for (std::size_t j = 0; j < m; ++j) {
        rss[j] = kInf;
        // G = L L^T, L lower; z = L^-1 X^T y; beta = L^-T z; RSS = y^T y - z^T z.
        double lower[kMostColumns][kMostColumns] = {}, z[kMostColumns] = {}, beta[kMostColumns] = {};
        bool kept[kMostColumns] = {};
        for (std::size_t i = 0; i < q; ++i) {
            double d = gram[i][i][j];
            for (std::size_t e = 0; e < i; ++e) d -= lower[i][e] * lower[i][e];
            if (!(gram[i][i][j] > 0) || !(d > kPivot * gram[i][i][j])) continue;
            kept[i] = true;
            lower[i][i] = std::sqrt(d);
            for (std::size_t r = i + 1; r < q; ++r) {
                double v = gram[i][r][j];
                for (std::size_t e = 0; e < i; ++e) v -= lower[r][e] * lower[i][e];
                lower[r][i] = v / lower[i][i];
            }
            double w = xty[i][j];
            for (std::size_t e = 0; e < i; ++e) w -= lower[i][e] * z[e];
            z[i] = w / lower[i][i];
        }
        const auto x_at = static_cast<std::size_t>(l.x);
        if (!kept[x_at] || (l.lagged >= 0 && !kept[static_cast<std::size_t>(l.lagged)])) continue;
        double explained = 0;
        for (std::size_t i = 0; i < q; ++i) explained += z[i] * z[i];
        for (std::size_t i = q; i-- > 0;) {
            if (!kept[i]) continue;
            double v = z[i];
            for (std::size_t r = i + 1; r < q; ++r) v -= lower[r][i] * beta[r];
            beta[i] = v / lower[i][i];
        }
        const double b0 = beta[x_at], b1 = l.lagged >= 0 ? beta[static_cast<std::size_t>(l.lagged)] : 0.0;
        params[j] = form == Form::three_parameter ? std::vector<double>{b0, b1, -poles[j]}
                                                  : std::vector<double>{b0, -poles[j]};
        const double r = syy - explained;
        if (std::isfinite(r) && all_finite(params[j])) rss[j] = r;
    }
}

void ranked(Form form, std::span<const double> u, std::span<const double> y, const double* poles, std::size_t m,
            LinearTerms terms, std::size_t delay, double* rss, std::vector<double>* params,
            ProfileKernel kernel = ProfileKernel::automatic) {
    if (terms.any())
        ranked_rss_with_terms(kernel, form, u, y, poles, m, terms, delay, rss, params);
    else
        ranked_rss(kernel, form, u, y, poles, m, rss, params);
}

// The grid of poles (pole_profile.h).
std::vector<double> pole_grid(std::span<const double> y) {
    std::vector<double> poles = {0.0};
    // The record ends at its last y: samples after it weigh nothing, and
    // the grid is that of the record without them.
    std::size_t span = y.size();
    while (span > 0 && std::isnan(y[span - 1])) --span;
    const double longest = 100 * static_cast<double>(span);
    for (double tau = 0.05; tau <= longest; tau *= kStep) poles.push_back(tau / (1 + tau));
    for (int i = 1; i <= kNegativePoles; ++i) poles.push_back(-static_cast<double>(i) / (kNegativePoles + 1));
    return poles;
}

}  // namespace

double profile_rss(Form form, std::span<const double> u, std::span<const double> y, double pole,
                   std::vector<double>* params, LinearTerms terms, std::size_t delay) {
    std::vector<double> p;
    double rank = kInf;
    ranked(form, u, y, &pole, 1, terms, delay, &rank, &p);
    if (!(rank < kInf)) return kInf;
    const double rss = direct_rss(u, y, p, terms, delay);
    if (params && rss < kInf) *params = std::move(p);
    return rss;
}

std::optional<PoleProfile> profile_over_pole(Form form, std::span<const double> u, std::span<const double> y,
                                             LinearTerms terms, std::size_t delay, int threads) {
    const std::vector<double> poles = pole_grid(y);
    struct Block {
        double rss[kBlock];
        std::vector<double> params[kBlock];
    };
    // The blocks on threads, their points taken in the grid's order: the
    // first of equal RSS wins, whichever block finished first.
    const std::size_t blocks = (poles.size() + kBlock - 1) / kBlock;
    const int jobs = u.size() >= kParallelProfileSamples ? threads : 1;
    std::optional<PoleProfile> best;
    run_in_order<Block>(
        blocks, jobs,
        [&](std::size_t i) {
            const std::size_t at = i * kBlock, m = std::min(kBlock, poles.size() - at);
            Block b;
            ranked(form, u, y, poles.data() + at, m, terms, delay, b.rss, b.params);
            return b;
        },
        [&](std::size_t i, Block* b, const std::exception_ptr& error) {
            if (error) std::rethrow_exception(error);
            const std::size_t m = std::min(kBlock, poles.size() - i * kBlock);
            for (std::size_t j = 0; j < m; ++j)
                if (b->rss[j] < kInf && (!best || b->rss[j] < best->rss))
                    best = PoleProfile{std::move(b->params[j]), b->rss[j], 0};
        });
    if (!best) return std::nullopt;
    best->rss = direct_rss(u, y, best->params, terms, delay);
    if (!(best->rss < kInf)) return std::nullopt;
    best->points = static_cast<int>(poles.size());
    return best;
}

std::vector<PolePoint> profile_points(Form form, std::span<const double> u, std::span<const double> y,
                                      LinearTerms terms, std::size_t delay, ProfileKernel kernel) {
    const std::vector<double> poles = pole_grid(y);
    std::vector<PolePoint> out(poles.size());
    for (std::size_t at = 0; at < poles.size(); at += kBlock) {
        const std::size_t m = std::min(kBlock, poles.size() - at);
        double rss[kBlock];
        std::vector<double> params[kBlock];
        ranked(form, u, y, poles.data() + at, m, terms, delay, rss, params, kernel);
        for (std::size_t j = 0; j < m; ++j) out[at + j] = {rss[j], std::move(params[j])};
    }
    return out;
}

bool profile_kernel_runs(ProfileKernel kernel) {
    if (kernel == ProfileKernel::wide) return wide_kernel_runs();
    if (kernel == ProfileKernel::avx2) return avx2_kernel_runs();
    return true;
}

}  // namespace tf1::engine
