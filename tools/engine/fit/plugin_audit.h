// What a plug-in's two calls do to the memory they are given, and whether
// their values are the model's: the check behind `tf1 check` that a
// comparison of the Jacobian with differences of the residuals cannot make
// (a plug-in that writes nothing, or zeros, agrees with its own differences).
//
// Every output slot, the work region and guard slots around them are filled
// with a marker NaN before each call: a slot that still holds it afterwards
// was never written, or was computed from a slot never written.  The values
// are compared with the engine's own evaluation of the same record by the
// difference equation (fit/recursive_model.h), a different order of
// operations: they agree to rounding, which is bounded by n eps times the
// sum of the magnitudes that make each value.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/form.h"
#include "fit/plugin.h"

namespace tf1::engine {

// A quiet NaN with a payload that no arithmetic produces from numbers.
double unwritten_marker();
bool is_unwritten_marker(double x);

struct CallAudit {
    std::size_t residuals_unwritten = 0;  // of n, still the marker after dllfunc1
    std::size_t jacobian_unwritten = 0;   // of p n, after dlldfunc1
    int first_unwritten_column = -1;      // the column of the first of them
    std::size_t work_unwritten_by_residual = 0, work_unwritten_by_jacobian = 0;  // of the work region's n slots
    std::size_t stores_outside = 0;  // guard slots before and after each output and the data block changed
    std::size_t inputs_changed = 0;  // values of nobs, npar, params, u or y changed by a call
    // max over samples of |plug-in - difference equation| / (sum of the
    // magnitudes that make the value), for the residuals and for each
    // column; NaN where the difference equation's value or its bound is not
    // finite there (nothing to judge by).
    double residual_error = 0;
    std::vector<double> column_errors;
};

// Beyond this the difference equation and the plug-in differ by more than
// rounding (which stays below 1e-13 of the bound for 200 samples); a wrong
// term or column is off by a large part of its size.
inline constexpr double kReferenceTolerance = 1e-9;

// The plug-in's residual and Jacobian at x on the record (u, y), each call
// on freshly marked buffers; before_call (if set) is told each function's
// name before it is called.
CallAudit audit_calls(const Plugin& plugin, Form form, const std::vector<double>& u, const std::vector<double>& y,
                      const std::vector<double>& x, const std::function<void(const char*)>& before_call = {});

// The audit as numbers and back, for the check's child process.
inline constexpr std::size_t kAuditFields = 11;
std::vector<double> audit_numbers(const CallAudit& audit);
CallAudit audit_from_numbers(const double* v, Form form);

// Why the calls are wrong, one sentence each (empty: nothing found).
std::vector<std::string> audit_faults(const CallAudit& audit, Form form, std::size_t n);

}  // namespace tf1::engine
