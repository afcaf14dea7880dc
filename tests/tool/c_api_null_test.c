/* The engine's C interface from C, with NULL wherever a caller may pass it:
 * after a failed fit the fit is NULL, and every call that takes a fit must
 * say so by its result instead of reading through it. */
#include <stdio.h>
#include <string.h>

/* The deprecated calls are among those tested. */
#define TF1E_KEEP_DEPRECATED
#include "tf1_engine.h"

static int failures = 0;

#define EXPECT(condition)                                                  \
    do {                                                                   \
        if (!(condition)) {                                                \
            printf("%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

static int contains(const char *text, const char *part) { return text && strstr(text, part) != NULL; }

static int file_exists(const char *path) {
    FILE *f = fopen(path, "rb");
    if (f) fclose(f);
    return f != NULL;
}

/* Every call on a NULL fit: an error code, a NULL text, a size of 0,
 * nothing written. */
static void calls_on_a_null_fit(const char *out_path) {
    const tf1e_result *none = NULL;
    EXPECT(tf1e_fit_json(none) == NULL);
    EXPECT(tf1e_fit_text(none) == NULL);
    EXPECT(tf1e_fit_size(none) == 0);
    EXPECT(tf1e_fit_status(none) == TF1E_STATUS_NO_FIT);
    EXPECT(tf1e_status_name(tf1e_fit_status(none)) == NULL);

    double model[3] = {7, 7, 7}, residual[3] = {7, 7, 7};
    tf1e_fit_samples(none, model, residual);
    tf1e_fit_samples(none, NULL, NULL);
    EXPECT(model[0] == 7 && model[2] == 7 && residual[0] == 7 && residual[2] == 7);

    static const char *const kinds[] = {"save", "plot", "report", "other", NULL};
    for (int i = 0; i < 5; ++i) {
        char *error = NULL;
        EXPECT(tf1e_fit_write(none, kinds[i], out_path, &error) == TF1E_INPUT_ERROR);
        EXPECT(contains(error, "NULL"));
        tf1e_free(error);
        EXPECT(tf1e_fit_write(none, kinds[i], out_path, NULL) == TF1E_INPUT_ERROR);
        EXPECT(tf1e_fit_write(none, kinds[i], NULL, NULL) == TF1E_INPUT_ERROR);
    }
    EXPECT(!file_exists(out_path));
    tf1e_fit_free(NULL);
    tf1e_free(NULL);
}

/* Failed fits leave the fit NULL and say why; NULL for any of the output
 * pointers is allowed. */
static void failed_fits(void) {
    const double u[4] = {1, -1, 1, -1}, y[4] = {0, 1, 0, 1};
    tf1e_result *fit = (tf1e_result *)&fit; /* not NULL: the call must clear it */
    char *error = NULL;
    EXPECT(tf1e_fit_series("{}", u, y, 4, &fit, &error) == TF1E_INPUT_ERROR);
    EXPECT(fit == NULL);
    EXPECT(contains(error, "plug-in is required"));
    tf1e_free(error);

    EXPECT(tf1e_fit_series(NULL, NULL, NULL, 0, NULL, NULL) == TF1E_INPUT_ERROR);
    EXPECT(tf1e_fit_series_ex(NULL, NULL, NULL, 0, NULL, NULL, NULL, NULL) == TF1E_INPUT_ERROR);
    EXPECT(tf1e_fit_file(NULL, NULL, NULL, NULL, NULL, NULL) == TF1E_INPUT_ERROR);

    error = NULL;
    fit = (tf1e_result *)&fit;
    EXPECT(tf1e_fit_file("{\"plugin\": \"" TF1_PLUGIN_PATH "\"}", NULL, NULL, NULL, &fit, &error) == TF1E_INPUT_ERROR);
    EXPECT(fit == NULL && contains(error, "no data file"));
    tf1e_free(error);

    error = NULL;
    EXPECT(tf1e_fit_series("{\"plugin\": \"" TF1_PLUGIN_PATH "\"}", NULL, y, 4, &fit, &error) == TF1E_INPUT_ERROR);
    EXPECT(fit == NULL && contains(error, "must not be null"));
    tf1e_free(error);
}

/* A fit that succeeded, with NULL for its optional pointers. */
static void a_fit_with_null_arguments(const char *out_path) {
    enum { n = 200 };
    double u[n], y[n], m = 0;
    for (int k = 0; k < n; ++k) {
        u[k] = (k / 7) % 2 ? 1.0 : -1.0;
        m = 0.8 * m + 0.5 * u[k];
        y[k] = m + 0.002 * ((k * 37) % 11 - 5); /* a little deterministic noise */
    }
    tf1e_result *fit = NULL;
    EXPECT(tf1e_fit_series("{\"plugin\": \"" TF1_PLUGIN_PATH "\", \"form\": \"2\"}", u, y, n, &fit, NULL) == TF1E_OK);
    EXPECT(fit != NULL);
    if (!fit) return;
    EXPECT(tf1e_fit_size(fit) == n);
    EXPECT(tf1e_fit_status(fit) == TF1E_STATUS_CONVERGED);
    double residual[n];
    tf1e_fit_samples(fit, NULL, residual);
    tf1e_fit_samples(fit, NULL, NULL);
    EXPECT(residual[n - 1] < 0.1 && residual[n - 1] > -0.1);
    char *error = NULL;
    EXPECT(tf1e_fit_write(fit, NULL, out_path, &error) == TF1E_INPUT_ERROR);
    EXPECT(contains(error, "unknown kind"));
    tf1e_free(error);
    EXPECT(tf1e_fit_write(fit, "save", NULL, NULL) == TF1E_INPUT_ERROR);
    EXPECT(!file_exists(out_path));
    char *json = tf1e_fit_json(fit);
    EXPECT(contains(json, "\"status\":\"converged\""));
    tf1e_free(json);
    tf1e_fit_free(fit);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage: c_api_null_test OUTPUT_PATH (a file that must not come to exist)\n");
        return 2;
    }
    remove(argv[1]);
    calls_on_a_null_fit(argv[1]);
    failed_fits();
    a_fit_with_null_arguments(argv[1]);
    if (failures) printf("%d failed\n", failures);
    return failures ? 1 : 0;
}
