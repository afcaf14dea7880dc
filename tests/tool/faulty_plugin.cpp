// Plug-ins that are deliberately wrong, for testing the host: the real
// residual with a Jacobian whose a1 column is 10% off (TF1_FAULT_WRONG_A1),
// the residual alone, without dlldfunc1 (TF1_FAULT_NO_JACOBIAN), a residual
// that writes through a null pointer (TF1_FAULT_CRASH), a Jacobian that
// never returns (TF1_FAULT_HANG); and three that agree with their own
// differences: both functions returning at once (TF1_FAULT_NOTHING), both
// writing zeros into their outputs (TF1_FAULT_ZEROS), and the model without
// its b1, with a Jacobian to match whose b1 column is zero
// (TF1_FAULT_B1_IGNORED).
#include <cstddef>
#include <cstdint>

#include "call_frame.h"
#include "model.h"

#if defined(_WIN32)
#define FAULTY_EXPORT __declspec(dllexport)
#else
#define FAULTY_EXPORT __attribute__((visibility("default")))
#endif

using tf1::module::CallFrame;
using tf1::module::read_call_frame;

extern "C" FAULTY_EXPORT void dllfunc1(const std::int32_t* nobs, const std::int32_t* npar,
                                                                const double* params, double* data, double* resid) {
#if defined(TF1_FAULT_NOTHING)
    (void)nobs, (void)npar, (void)params, (void)data, (void)resid;
    return;
#endif
    const std::size_t n = tf1::module::read_sample_count(nobs);
    if (n == 0) return;
    CallFrame f = read_call_frame(n, npar, params, data);
#if defined(TF1_FAULT_ZEROS)
    for (std::size_t i = 0; i < f.n; ++i) resid[i] = 0;
    return;
#endif
#if defined(TF1_FAULT_B1_IGNORED)
    f.coefficients.b1 = 0;
#endif
#if defined(TF1_FAULT_CRASH)
    // A volatile store through a volatile pointer into the unmapped first
    // page: the compiler can neither drop it nor know the address, so it
    // really faults (SIGSEGV).
    volatile double* volatile nowhere = reinterpret_cast<volatile double*>(std::uintptr_t{64});
    *nowhere = 0;
#endif
    tf1::model::compute_residual(f.coefficients, f.n, f.u, f.y, f.w, resid);
}

#if !defined(TF1_FAULT_NO_JACOBIAN)
extern "C" FAULTY_EXPORT void dlldfunc1(const std::int32_t* nobs, const std::int32_t* npar,
                                                                 const double* params, double* data, double* jac) {
#if defined(TF1_FAULT_NOTHING)
    (void)nobs, (void)npar, (void)params, (void)data, (void)jac;
    return;
#endif
    const std::size_t n = tf1::module::read_sample_count(nobs);
    if (n == 0) return;
    CallFrame f = read_call_frame(n, npar, params, data);
    const std::size_t columns = f.form == tf1::model::Form::two_parameter ? 2 : 3;
    (void)columns;
#if defined(TF1_FAULT_ZEROS)
    for (std::size_t i = 0; i < columns * f.n; ++i) jac[i] = 0;
    return;
#endif
#if defined(TF1_FAULT_B1_IGNORED)
    f.coefficients.b1 = 0;
#endif
#if defined(TF1_FAULT_HANG)
    volatile unsigned spin = 0;  // a loop with a side effect, which the compiler must keep
    while (true) {
        const unsigned next = spin + 1u;
        spin = next;
    }
#endif
    tf1::model::compute_jacobian(f.coefficients, f.form, f.n, f.u, f.w, jac);
#if defined(TF1_FAULT_WRONG_A1)
    double* a1_column = jac + (f.form == tf1::model::Form::two_parameter ? 1 : 2) * f.n;
    for (std::size_t i = 0; i < f.n; ++i) a1_column[i] *= 1.1;
#endif
#if defined(TF1_FAULT_B1_IGNORED)
    if (columns == 3)
        for (std::size_t i = 0; i < f.n; ++i) jac[f.n + i] = 0;
#endif
}
#endif
