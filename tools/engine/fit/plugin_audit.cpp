/*
 * Calls the plug-in's residual and Jacobian on buffers filled with a marker NaN, then counts the
 * slots left unwritten, the stores outside the outputs and the inputs altered, and measures the
 * values against RecursiveModel on the same record. audit_calls gathers this in a CallAudit,
 * audit_numbers and audit_from_numbers carry it through a flat array of doubles, and audit_faults
 * puts it into sentences. The two converters share one field order and must be changed together.
 */
#include "fit/plugin_audit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "fit/recursive_model.h"

namespace tf1::engine {
namespace {

// A NaN never compares equal, not even to itself, so the marker is recognised by its bits. The
// sign bit is clear here, which is_unwritten_marker relies on when it masks the sign off.
constexpr std::uint64_t kMarkerBits = 0x7FF8'7431'0BAD'F00DULL;
// Guard slots on each side of every buffer a call is given.
constexpr std::size_t kGuard = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A buffer of `size` marked slots between two runs of marked guard slots.
struct Marked {
    // For a size of 200 this makes 232 slots: 0 to 15 and 216 to 231 are guards, and data() points
    // at slot 16. Indices given to operator[] and unwritten count from data(), not from the first
    // guard.
    explicit Marked(std::size_t size) : slots(size + 2 * kGuard, unwritten_marker()), size_(size) {}
    double* data() { return slots.data() + kGuard; }
    double operator[](std::size_t i) const { return slots[kGuard + i]; }
    std::size_t guards_changed() const {
        std::size_t changed = 0;
        for (std::size_t i = 0; i < kGuard; ++i) {
            changed += is_unwritten_marker(slots[i]) ? 0 : 1;
            changed += is_unwritten_marker(slots[kGuard + size_ + i]) ? 0 : 1;
        }
        return changed;
    }
    std::size_t unwritten(std::size_t from, std::size_t count) const {
        std::size_t left = 0;
        for (std::size_t i = from; i < from + count; ++i) left += is_unwritten_marker((*this)[i]) ? 1 : 0;
        return left;
    }
    std::vector<double> slots;

private:
    std::size_t size_;
};

// With == a NaN among the inputs would read as changed although untouched, and a 0 turned into -0
// would go unnoticed.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The data block u, y, marked work region; the count of values of u and y
// that differ from those given.
struct DataBlock {
    // The block holds 3 n slots: u from 0, y from n, and the work region from 2 n, which stays
    // marked. y must be as long as u, since a longer one would run into the work region and hide
    // unwritten slots there.
    DataBlock(const std::vector<double>& u, const std::vector<double>& y) : block(3 * u.size()), n(u.size()) {
        std::copy(u.begin(), u.end(), block.data());
        std::copy(y.begin(), y.end(), block.data() + n);
    }
    std::size_t inputs_changed(const std::vector<double>& u, const std::vector<double>& y) const {
        std::size_t changed = 0;
        for (std::size_t i = 0; i < n; ++i) changed += (same_bits(block[i], u[i]) ? 0 : 1) + (same_bits(block[n + i], y[i]) ? 0 : 1);
        return changed;
    }
    Marked block;
    std::size_t n;
};

// max_i of how far value_i lies from reference_i, in units of bound_i,
// beyond the absolute rounding of subnormal results (n ulps of the smallest
// double); NaN when a reference or bound is not finite.
double error_against(const double* value, const std::vector<double>& reference, const std::vector<double>& bound,
                     std::size_t offset, std::size_t n) {
    // For 200 samples this is 200 times the smallest subnormal. A difference up to it counts as
    // none, so that a bound of 0 does not turn such rounding into an infinite error.
    const double floor = static_cast<double>(n) * std::numeric_limits<double>::denorm_min();
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = reference[offset + i], b = bound[offset + i];
        if (!std::isfinite(r) || !std::isfinite(b)) return kNaN;
        const double off = std::abs(value[i] - r);
        // A bound of 0 leaves no room for rounding, so a finite difference above the floor counts
        // as infinite there. Otherwise a difference of 0.003 against a bound of 2 gives 0.0015.
        if (!(off <= floor)) worst = std::max(worst, b > 0 ? (off - floor) / b : INFINITY);
    }
    return worst;
}

}  // namespace

double unwritten_marker() { return std::bit_cast<double>(kMarkerBits); }

// Either sign: a negated marker is still one.
bool is_unwritten_marker(double x) { return (std::bit_cast<std::uint64_t>(x) & ~(1ULL << 63)) == kMarkerBits; }

// u and y must have the same length, and x one value for each parameter of the form. x itself is
// never handed to the plug-in, so it can serve both to detect changed parameters and to evaluate
// the reference.
CallAudit audit_calls(const Plugin& plugin, Form form, const std::vector<double>& u, const std::vector<double>& y,
                      const std::vector<double>& x, const std::function<void(const char*)>& before_call) {
    const std::size_t n = u.size(), p = static_cast<std::size_t>(parameter_count(form));
    CallAudit a;
    // The calls take nobs and npar by pointer and could store into them, so the values given are
    // kept apart for comparison and for resetting.
    const std::int32_t nobs_given = static_cast<std::int32_t>(n), npar_given = static_cast<std::int32_t>(p);

    // The residual, on marked buffers.
    std::int32_t nobs = nobs_given, npar = npar_given;
    std::vector<double> params = x;
    DataBlock data(u, y);
    Marked resid(n);
    if (before_call) before_call("dllfunc1");
    plugin.residual()(&nobs, &npar, params.data(), data.block.data(), resid.data());
    a.residuals_unwritten = resid.unwritten(0, n);
    a.work_unwritten_by_residual = data.block.unwritten(2 * n, n);
    // Only guard slots are counted here. A store into u or y is counted as a changed input
    // instead, and one into the work region is allowed.
    a.stores_outside = resid.guards_changed() + data.block.guards_changed();
    a.inputs_changed = data.inputs_changed(u, y) + (nobs != nobs_given) + (npar != npar_given);
    for (std::size_t i = 0; i < p; ++i) a.inputs_changed += same_bits(params[i], x[i]) ? 0 : 1;
    nobs = nobs_given, npar = npar_given, params = x;  // each call gets them as given

    // The Jacobian, on a fresh data block: room for three columns, of which
    // the two-parameter form writes two.
    DataBlock jdata(u, y);
    // The buffer has three columns whatever the form, so a two-parameter plug-in that writes a
    // third column stores into marked slots of this buffer, where it can be counted.
    Marked jac(3 * n);
    if (before_call) before_call("dlldfunc1");
    plugin.jacobian()(&nobs, &npar, params.data(), jdata.block.data(), jac.data());
    // Only the p columns of the form are expected to be written; a spare third column is not
    // counted as unwritten.
    a.jacobian_unwritten = jac.unwritten(0, p * n);
    for (std::size_t c = 0; c < p && a.first_unwritten_column < 0; ++c)
        if (jac.unwritten(c * n, n) > 0) a.first_unwritten_column = static_cast<int>(c);
    a.work_unwritten_by_jacobian = jdata.block.unwritten(2 * n, n);
    // The last two terms count the slots of the spare columns that lost their marker. With p = 2
    // and n = 200, 195 markers left of 200 add 5; with p = 3 both terms are 0.
    a.stores_outside += jac.guards_changed() + jdata.block.guards_changed() + (3 - p) * n - jac.unwritten(p * n, (3 - p) * n);
    // Added to the first call's count, so a value changed by both calls counts twice.
    a.inputs_changed += jdata.inputs_changed(u, y) + (nobs != nobs_given) + (npar != npar_given);
    for (std::size_t i = 0; i < p; ++i) a.inputs_changed += same_bits(params[i], x[i]) ? 0 : 1;

    // The difference equation on the same record, and on the magnitudes
    // (|u|, |b0|, |b1|, |a1| with every term added) for the bounds.
    RecursiveModel reference(form, u, y);
    std::vector<double> r(n), j(p * n);
    reference.residual(x.data(), r.data());
    reference.jacobian(x.data(), j.data());
    std::vector<double> magnitude_u(n), magnitude_x(p);
    for (std::size_t i = 0; i < n; ++i) magnitude_u[i] = std::abs(u[i]);
    for (std::size_t i = 0; i < p; ++i) magnitude_x[i] = std::abs(x[i]);
    // The last parameter is a1. Whether it was 0.8 or -0.8 it becomes -0.8 here, so the recursion
    // adds 0.8 times the previous output and nothing cancels.
    magnitude_x[p - 1] = -magnitude_x[p - 1];  // m_k = ... - a1 m_(k-1): every term added
    // This model is asked only for its output and Jacobian, never for residuals, so it gets no y.
    RecursiveModel magnitudes(form, magnitude_u, {});
    std::vector<double> bound = magnitudes.simulate(magnitude_x.data()), column_bound(p * n);
    // A residual is output minus y, so |y| belongs to its bound. Where y is NaN the bound is too,
    // and error_against then returns NaN for the residuals as a whole.
    for (std::size_t i = 0; i < n; ++i) bound[i] += std::abs(y[i]);
    magnitudes.jacobian(magnitude_x.data(), column_bound.data());
    // The derivative with respect to a1 takes in the previous output with a minus sign, so that
    // column comes out negative, while a bound must be positive.
    for (double& b : column_bound) b = std::abs(b);

    std::vector<double> values(resid.data(), resid.data() + n);
    a.residual_error = error_against(values.data(), r, bound, 0, n);
    for (std::size_t c = 0; c < p; ++c) a.column_errors.push_back(error_against(jac.data() + c * n, j, column_bound, c * n, n));
    return a;
}

// Eight fixed fields come first, then three column errors, padded with NaN for a two-parameter
// form, so the length is kAuditFields whatever the form.
std::vector<double> audit_numbers(const CallAudit& a) {
    std::vector<double> v = {static_cast<double>(a.residuals_unwritten), static_cast<double>(a.jacobian_unwritten),
                             static_cast<double>(a.first_unwritten_column), static_cast<double>(a.work_unwritten_by_residual),
                             static_cast<double>(a.work_unwritten_by_jacobian), static_cast<double>(a.stores_outside),
                             static_cast<double>(a.inputs_changed), a.residual_error};
    for (std::size_t c = 0; c < 3; ++c) v.push_back(c < a.column_errors.size() ? a.column_errors[c] : kNaN);
    return v;
}

// v must hold the numbers in the order audit_numbers gives them. Only as many column errors as the
// form has parameters are taken, which drops the padding.
CallAudit audit_from_numbers(const double* v, Form form) {
    CallAudit a;
    a.residuals_unwritten = static_cast<std::size_t>(v[0]);
    a.jacobian_unwritten = static_cast<std::size_t>(v[1]);
    a.first_unwritten_column = static_cast<int>(v[2]);
    a.work_unwritten_by_residual = static_cast<std::size_t>(v[3]);
    a.work_unwritten_by_jacobian = static_cast<std::size_t>(v[4]);
    a.stores_outside = static_cast<std::size_t>(v[5]);
    a.inputs_changed = static_cast<std::size_t>(v[6]);
    a.residual_error = v[7];
    a.column_errors.assign(v + 8, v + 8 + parameter_count(form));
    return a;
}

// n must be the record length the audit was made with, since the counts of written slots are
// worked out from it.
std::vector<std::string> audit_faults(const CallAudit& a, Form form, std::size_t n) {
    std::vector<std::string> out;
    const std::size_t p = static_cast<std::size_t>(parameter_count(form));
    // Takes the number left, not the number written: 5 left of 200 reads "195 of the 200", and 200
    // left reads "none of the 200".
    auto count = [](std::size_t left, std::size_t of) {
        return left == of ? "none of the " + std::to_string(of) : std::to_string(of - left) + " of the " + std::to_string(of);
    };
    auto marker = [](std::size_t left, std::size_t of) {
        return std::string(left == of ? " (they" : " (the other " + std::to_string(left)) +
               " still hold the NaN marker put there before the call: never written, or computed from slots never written)";
    };
    // What the outputs hold, first: unwritten values, then wrong ones
    // (unwritten ones are not said twice).
    if (a.residuals_unwritten > 0) out.push_back("dllfunc1 wrote " + count(a.residuals_unwritten, n) + " residuals" + marker(a.residuals_unwritten, n));
    // The max keeps the name lookup at index 0 if the audit carries -1, its value for no such
    // column.
    if (a.jacobian_unwritten > 0)
        out.push_back("dlldfunc1 wrote " + count(a.jacobian_unwritten, p * n) + " values of the Jacobian, the first left in the " +
                      std::string(parameter_names(form)[static_cast<std::size_t>(std::max(a.first_unwritten_column, 0))]) +
                      " column" + marker(a.jacobian_unwritten, p * n));
    auto judged = [&](const std::string& what, double error) {
        if (!(error > kReferenceTolerance)) return;  // within rounding, or nothing to judge by (NaN)
        char size[160];
        std::snprintf(size, sizeof size,
                      " by up to %.2g times the sum of the magnitudes of the terms that make each value (rounding stays below %g times it)",
                      error, kReferenceTolerance);
        out.push_back(what + size);
    };
    if (a.residuals_unwritten == 0)
        judged("the residuals are not the model's: they differ from the difference equation's on the same record",
               a.residual_error);
    // One unwritten slot anywhere in the Jacobian keeps all its columns from being judged.
    if (a.jacobian_unwritten == 0)
        for (std::size_t c = 0; c < a.column_errors.size(); ++c)
            judged("the " + std::string(parameter_names(form)[c]) +
                       " column is not the model's derivative: it differs from the difference equation's sensitivity",
                   a.column_errors[c]);
    auto counted = [](std::size_t k, const char* one, const char* more) { return std::to_string(k) + " " + (k == 1 ? one : more); };
    if (a.stores_outside > 0)
        out.push_back("the calls stored into " + counted(a.stores_outside, "slot", "slots") +
                      " outside their output and the work region");
    if (a.inputs_changed > 0)
        out.push_back("the calls changed " + counted(a.inputs_changed, "value", "values") +
                      " of nobs, npar, the parameters, u or y");
    // The name is a C string, so it is made a std::string below to compare its text and not its
    // address.
    for (const auto& [name, left] : {std::pair{"dllfunc1", a.work_unwritten_by_residual}, std::pair{"dlldfunc1", a.work_unwritten_by_jacobian}})
        if (left > 0)
            out.push_back(std::string(name) + " wrote " + count(left, n) + " slots of the work region, which holds " +
                          (std::string(name) == "dllfunc1" ? "the impulse response" : "the a1 derivative response") +
                          " after the call");
    return out;
}

}  // namespace tf1::engine
