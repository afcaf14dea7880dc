/* tf1 engine: the fitting side of tf1 as a small C interface.
 *
 * The same engine runs the `tf1` command; a fit made here gives the same
 * numbers, bit for bit, as `tf1 fit --json` on the same data and options.
 * Every function is safe to call from several threads on distinct fits.
 *
 * Result codes (also the command's exit status):
 *   TF1E_OK             the fit converged
 *   TF1E_NOT_CONVERGED  the fit stopped without converging; the result is
 *                       still made, with the reason in its report
 *   TF1E_INPUT_ERROR    a bad option, bad data or an output that cannot be
 *                       written; *error holds the message
 *   TF1E_PLUGIN_ERROR   the plug-in cannot be loaded or lacks a function
 *
 * A fit is NULL after a failed call (TF1E_INPUT_ERROR, TF1E_PLUGIN_ERROR):
 * every function that takes a fit accepts NULL there and says so as below,
 * by TF1E_INPUT_ERROR, a NULL text, a size of 0 or TF1E_STATUS_NO_FIT;
 * none of them reads through it.  Every other pointer may be NULL where its
 * description says so.
 */
#ifndef TF1_ENGINE_H
#define TF1_ENGINE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(TF1E_BUILDING)
#define TF1E_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define TF1E_EXPORT
#elif defined(__GNUC__)
#define TF1E_EXPORT __attribute__((visibility("default")))
#else
#define TF1E_EXPORT
#endif

enum { TF1E_OK = 0, TF1E_NOT_CONVERGED = 1, TF1E_INPUT_ERROR = 2, TF1E_PLUGIN_ERROR = 3 };

/* A fit's result; made by tf1e_fit, freed by tf1e_fit_free. */
typedef struct tf1e_fit tf1e_result;

/* Deprecated: the old calls below are thin wrappers of tf1e_fit, kept for
 * this release. */
#if defined(__GNUC__) && !defined(TF1E_KEEP_DEPRECATED)
#define TF1E_DEPRECATED(use) __attribute__((deprecated("use " use)))
#else
#define TF1E_DEPRECATED(use)
#endif

/* Deprecated, use tf1e_fit.  Fits the model to u[0..n-1] and y[0..n-1].
 *   options  a JSON object whose keys are the option names of `tf1 fit`
 *            without dashes ("form", "init", "center", "ts", "max-iter",
 *            "tol", "validate", ...) and whose values are strings, exactly
 *            as they would be typed on the command line; plus "plugin", the
 *            path of the plug-in to load (required), and "name", the data
 *            set's name in the report (default "data").  Each key once:
 *            a key given twice is refused.  "max-memory" ("512M", "16G";
 *            default half of this computer's memory) bounds what the fit may
 *            take: a longer record is refused with its size and the limit.
 *   fit      receives the result (TF1E_OK, TF1E_NOT_CONVERGED), else NULL.
 *   error    receives a message for the other codes, else NULL; free it with
 *            tf1e_free.
 * u and y are copied; the caller keeps them. */
TF1E_DEPRECATED("tf1e_fit") TF1E_EXPORT int tf1e_fit_series(const char *options, const double *u, const double *y, size_t n, tf1e_result **fit,
                                char **error);

/* The report as one JSON object (as a line of `tf1 fit --json`) or as the
 * text report; free with tf1e_free.  NULL for a NULL fit (or when the
 * memory for the text cannot be had). */
TF1E_EXPORT char *tf1e_fit_json(const tf1e_result *fit);
TF1E_EXPORT char *tf1e_fit_text(const tf1e_result *fit);

/* The number of samples, and the per-sample model output and residual
 * (model output - y) of the data as fitted, n values each.  For a NULL fit
 * the size is 0 and nothing is written; model_output or residual may be
 * NULL: that series is not written. */
TF1E_EXPORT size_t tf1e_fit_size(const tf1e_result *fit);
TF1E_EXPORT void tf1e_fit_samples(const tf1e_result *fit, double *model_output, double *residual);

/* Writes one of the fit's files: kind "save" (the per-sample CSV table),
 * "plot" (the SVG picture) or "report" (the HTML page), atomically, with
 * the same checks as the command: never over the plug-in, the fit's
 * validate file or anything that is not a regular file; an existing file
 * keeps its mode.  Returns TF1E_OK or TF1E_INPUT_ERROR with *error set
 * (error may be NULL: no message); a NULL fit, kind or path is
 * TF1E_INPUT_ERROR, and nothing is written. */
TF1E_EXPORT int tf1e_fit_write(const tf1e_result *fit, const char *kind, const char *path, char **error);

/* Both accept NULL and then do nothing. */
TF1E_EXPORT void tf1e_fit_free(tf1e_result *fit);
TF1E_EXPORT void tf1e_free(char *text);

/* The version of tf1, e.g. "1.0.0". */
TF1E_EXPORT const char *tf1e_version(void);

/* Added after 1.0.0: what a fit says while it runs, and its status as a
 * number.  The engine itself never writes to a stream; a caller that wants
 * to see progress or warnings passes callbacks. */

/* The progress callback's argument: at the start of each iteration of the
 * fit, and once more (with the same iteration number) when it stops. */
typedef struct tf1e_progress {
    const char *phase;        /* "fit": an iteration of the fit through the plug-in; before it,
                                 once each: "reading" (the file), "decimation" (iteration = K),
                                 "start" (iteration = the start's iterations on the difference
                                 equation); "delay screen": iteration = candidate delays fitted on
                                 the difference equation, rss the lowest so far */
    int iteration;            /* Jacobian evaluations so far */
    double rss;               /* residual sum of squares there, in the data's units */
    int residual_evaluations; /* so far */
    double seconds;           /* since the phase started */
} tf1e_progress;

/* Kinds of warning. */
enum {
    TF1E_WARNING_LONG_FIT = 1,      /* the fit will take long: the measured cost, and a --decimate that helps */
    TF1E_WARNING_REFLECTED_POLE = 2 /* the automatic start's unstable pole was reflected inside the unit circle */
};

/* Either pointer may be NULL.  Both are called on the thread that runs the
 * fit, before tf1e_fit_series_ex returns; `user` is passed back as given.
 * The pointers they receive are valid only during the call. */
typedef struct tf1e_callbacks {
    void (*progress)(const tf1e_progress *progress, void *user);
    void (*warning)(int kind, const char *message, void *user);
} tf1e_callbacks;

/* Deprecated, use tf1e_fit.  tf1e_fit_series with callbacks (callbacks may
 * be NULL: none). */
TF1E_DEPRECATED("tf1e_fit") TF1E_EXPORT int tf1e_fit_series_ex(const char *options, const double *u, const double *y, size_t n,
                                   const tf1e_callbacks *callbacks, void *user, tf1e_result **fit, char **error);

/* Deprecated, use tf1e_fit.  Fits the data file at `path` as `tf1 fit` does: its columns, time column
 * and number format as the options say ("u", "y", "time",
 * "decimal-comma": "true", ...), the sample time from its time column unless
 * "ts" is given.  Options (no "name": the report names the file), callbacks,
 * results and errors as for tf1e_fit_series_ex; tf1e_fit_write never writes
 * over the file.  The file is a regular file or a pipe ("-" is a file of that
 * name): a device or a folder is refused unopened, reading stops at a NUL
 * byte or binary data, and a file too large for "max-memory" is refused
 * before it is read. */
TF1E_DEPRECATED("tf1e_fit") TF1E_EXPORT int tf1e_fit_file(const char *options, const char *path, const tf1e_callbacks *callbacks, void *user,
                              tf1e_result **fit, char **error);

/* Why a fit stopped; the JSON report's "status" is the name of the same
 * status (tf1e_status_name). */
enum {
    TF1E_STATUS_CONVERGED = 0,
    TF1E_STATUS_MAX_ITERATIONS = 1,  /* the iteration limit (--max-iter) was reached */
    TF1E_STATUS_MAX_EVALUATIONS = 2, /* the limit on residual evaluations was reached */
    TF1E_STATUS_FTOL_TOO_SMALL = 3,
    TF1E_STATUS_XTOL_TOO_SMALL = 4,
    TF1E_STATUS_GTOL_TOO_SMALL = 5,
    TF1E_STATUS_RANK_DEFICIENT = 6,  /* the data do not determine the parameters */
    TF1E_STATUS_NON_FINITE = 7,      /* residuals or estimate not finite */
    TF1E_STATUS_IMPROPER_INPUT = 8,  /* fewer samples than parameters */
    TF1E_STATUS_LOCAL_MINIMUM = 9,   /* a point of the profile over the pole has a lower RSS */
    TF1E_STATUS_UNSTABLE = 10,       /* the best fit's pole is outside the unit circle */
    TF1E_STATUS_NO_FIT = -1          /* tf1e_fit_status of a NULL fit (names no status) */
};

TF1E_EXPORT int tf1e_fit_status(const tf1e_result *fit);

/* "converged", "max_iterations", ...: a static string; NULL for a number
 * that names no status. */
TF1E_EXPORT const char *tf1e_status_name(int status);

/* The one fit call.  A request holds either a data file or a series (and
 * from version 2 more records, fitted together with it).  Version 1
 * requests, which end at `user`, are taken as they were. */
#define TF1E_REQUEST_VERSION 2

/* A further record of a joint fit: a data file, or a series. */
typedef struct tf1e_record {
    const char *file;       /* a data file, read as tf1e_request's; or NULL, and then: */
    const double *u, *y;    /* the series, n samples each (copied) */
    size_t n;
    const char *name;       /* the series's name in the report (NULL: "record 2", "record 3", ...) */
} tf1e_record;

typedef struct tf1e_request {
    int version;            /* TF1E_REQUEST_VERSION, the layout of this struct */
    const char *options;    /* as for tf1e_fit_series: a JSON object of strings, "plugin" required;
                               "name" names a series in the report */
    const char *file;       /* a data file, read as `tf1 fit FILE` reads it (a regular file or
                               a pipe, "-" a file of that name: a device or a folder is refused
                               unopened, reading stops at a NUL byte or binary data, a file too
                               large for "max-memory" is refused before it is read); or NULL,
                               and then: */
    const double *u, *y;    /* the series, n samples each (copied) */
    size_t n;
    const tf1e_callbacks *callbacks; /* may be NULL */
    void *user;             /* passed back to the callbacks */
    /* Version 2: with the option "joint": "true", these records are fitted
       together with the one above (one model and one delay, an operating
       point per record, each simulated from its own rest); the files come
       first in the report's records, then the series.  NULL and 0 without. */
    const tf1e_record *more;
    size_t more_count;
} tf1e_request;

/* What went wrong, by code: never text to be parsed. */
enum {
    TF1E_ERROR_USAGE = 1,  /* a bad option or combination; `option` names it when one option is at fault */
    TF1E_ERROR_INPUT = 2,  /* the data: a file that cannot be read, a bad cell, too few samples */
    TF1E_ERROR_OUTPUT = 3, /* a file that cannot be written */
    TF1E_ERROR_PLUGIN = 4, /* the plug-in cannot be loaded, lacks a function, crashed or hung */
    TF1E_ERROR_OTHER = 5
};

typedef struct tf1e_error {
    int code;           /* the call's result code (TF1E_INPUT_ERROR, TF1E_PLUGIN_ERROR), TF1E_OK if none */
    int kind;           /* TF1E_ERROR_*; 0 if none */
    const char *option; /* the option's name without dashes, as in tf1e_option_table ("tau-c"), a static
                           string; NULL when the error is not about one option */
    char *message;      /* the message for a person; free with tf1e_free (NULL if none) */
} tf1e_error;

/* Fits as the request says.  Returns TF1E_OK or TF1E_NOT_CONVERGED with
 * *fit set, or another code with *fit NULL and *error filled (error may be
 * NULL). */
TF1E_EXPORT int tf1e_fit(const tf1e_request *request, tf1e_result **fit, tf1e_error *error);

/* The options a fit takes, as a JSON array, one object per option: "name"
 * (without dashes), "kind" (flag, choice, integer, number, list, column,
 * file, text), "value" (its form in the help), "default" ("" when worked out
 * from the data), "words" (words the value may be), "low", "high" (for
 * numbers; high absent when unbounded), "low_open", "high_open" and "help".
 * Free with tf1e_free. */
TF1E_EXPORT char *tf1e_option_table(void);

#ifdef __cplusplus
}
#endif

#endif
