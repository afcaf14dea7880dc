/*
 * tf1.h -- first-order transfer-function model for least-squares fitting.
 *
 * The library supplies one model, the discrete-time transfer function
 *
 *        b0 + b1 q^-1
 *   G = --------------      m_k + a1 m_(k-1) = b0 u_k + b1 u_(k-1),  from rest,
 *          1 + a1 q^-1
 *
 * in a three-parameter form (b0, b1, a1) and a two-parameter form (b0, a1)
 * with b1 fixed at +0.0.  A host hands over the samples and the trial
 * parameters; `dllfunc1` answers with the residual vector and `dlldfunc1`
 * with its analytic Jacobian.
 *
 * Both functions take the same argument block of five addresses and return
 * nothing.  They keep no state, allocate nothing, make no system calls
 * (unless asked for threads, below) and never change the floating-point
 * control word: every multiplication, addition and subtraction is one IEEE
 * double operation in the caller's rounding mode, so each result is fixed to
 * the last bit by the arguments.
 *
 * Each call chooses its vector code afresh.  Whether the processor runs
 * AVX2 it reads from what the operating system found out before the
 * library was loaded and published to every process: on Windows through
 * IsProcessorFeaturePresent (kernel32.dll), on Linux from glibc's table of
 * active processor features.
 * That is a fact of the system, read as it was once read from the processor
 * itself, not state of the library; it costs a few nanoseconds.  Where the
 * system cannot say (Windows before 10), long calls ask the processor with
 * cpuid.  Every choice gives the same bits.
 *
 * Threads, on request only.  A call starts no thread unless the environment
 * variable TF1_THREADS asks, read at each long call: unset, 1, or anything
 * that is not a count (empty, a sign, a space, a letter, over 31
 * characters) gives one thread, the caller's; N (decimal digits) up to N
 * threads, at most 256; 0 one per processor this process may run on.  Only
 * long calls use them: each thread gets at least 4e6 terms of a convolution
 * (n >= 4,000 for 2 threads, 10,954 for 15).  The outputs are split among
 * the threads and each output is its own sum, so every split gives the same
 * bits.  Each thread computes in the caller's floating-point control state,
 * and the exception flags the threads raise are raised in the caller's, as
 * on one thread.  Set the variable before other threads of the process run
 * (the C library's getenv and setenv are not safe to overlap).  Linux:
 * pthreads from libc; Windows: kernel32.dll only, no C runtime.
 *
 * Argument block (n is the value at *nobs):
 *
 *   nobs    in   1 int32   number of samples n.  n <= 0 is allowed: the call
 *                          then writes nothing at all, and reads nothing but
 *                          nobs (npar, params, data and the output may be
 *                          null).
 *   npar    in   1 int32   form selector.  2 selects the two-parameter form;
 *                          every other value selects the three-parameter form.
 *   params  in   2 or 3    two-parameter form:   { b0, a1 }        (2 read)
 *                doubles   three-parameter form: { b0, b1, a1 }    (3 read)
 *   data    in/  3n        data block, three series of n doubles:
 *           out  doubles     data[0   .. n-1 ]  u, the input series   (read)
 *                            data[n   .. 2n-1]  y, the observed output
 *                                               (read by dllfunc1 only)
 *                            data[2n  .. 3n-1]  w, work region (written, then
 *                                               read; its content on entry
 *                                               never matters)
 *   resid / jac  out       the result, written only (layouts below).
 *
 * nobs, then npar and params are read once, at entry, and never written; u
 * and y are never written.  Every store of a call lies inside w or the output.
 * Calls on distinct data blocks and outputs may run concurrently; calls that
 * share a data block must not overlap, because each writes its work region.
 * Nothing is validated: the caller provides arrays of the lengths above.
 *
 * Calling convention: cdecl (on 32-bit Windows the caller pops the five
 * 32-bit addresses).  The functions work with a stack aligned to 4 bytes.
 * Windows builds export them by name, undecorated, with ordinals 1 and 3.
 */
#ifndef TF1_H
#define TF1_H

#include <stdint.h>

#if defined(_WIN32)
#  define TF1_CALL __cdecl
#else
#  define TF1_CALL
#endif

#if defined(TF1_BUILDING_LIBRARY) && !defined(_WIN32)
#  define TF1_API __attribute__((visibility("default")))
#else
#  define TF1_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * dllfunc1 -- residual vector.
 *
 *   resid  out  n doubles: resid[i] = m_i - y_i, the model output of sample i
 *               minus its observation.
 *
 * The model's impulse response h_0 .. h_(n-1) is written into w (h_0 = b0,
 * h_1 = b1 - a1*b0, h_k = h_(k-1) * (-a1)) and each m_i is the causal
 * convolution sum_(j=0..i) h_(i-j) * u_j, summed from +0.0 in increasing j,
 * each product rounded before it is added.  On return w holds the impulse
 * response.
 */
TF1_API void TF1_CALL dllfunc1(const int32_t *nobs, const int32_t *npar,
                               const double *params, double *data,
                               double *resid);

/*
 * dlldfunc1 -- Jacobian of the residual vector.
 *
 *   jac  out  column-major, n rows, one column per parameter in the order of
 *             params: jac[c*n + i] = d resid_i / d params[c].
 *               two-parameter form:   2n doubles, columns b0, a1
 *               three-parameter form: 3n doubles, columns b0, b1, a1
 *             In the two-parameter form nothing past jac[2n-1] is written.
 *
 * Each column is the causal convolution of u with the derivative of the
 * impulse response with respect to that parameter, formed in w.  y is never
 * read, so the Jacobian does not depend on it.  On return w holds the
 * derivative response of a1.
 */
TF1_API void TF1_CALL dlldfunc1(const int32_t *nobs, const int32_t *npar,
                                const double *params, double *data,
                                double *jac);

/* The type of both functions, for hosts that look them up by name. */
typedef void(TF1_CALL *tf1_model_fn)(const int32_t *nobs, const int32_t *npar,
                                     const double *params, double *data,
                                     double *out);

#ifdef __cplusplus
}
#endif

#endif /* TF1_H */
