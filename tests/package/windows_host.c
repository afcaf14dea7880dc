/* A host built against the unpacked Windows bundle.  With TF1_HOST_LINKED it
 * links the import library libtf1.dll.a; otherwise it loads tf1.dll from its
 * own folder at run time, looks both functions up by name and by ordinal, and
 * reads the DLL's version resource.  Either way it checks one residual and
 * one Jacobian column to the bit. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "tf1.h"

static int check(tf1_model_fn residual, tf1_model_fn jacobian, const char *how) {
    const int32_t n = 4, p = 3;
    const double params[3] = {1.0, 0.5, -0.5};
    double data[12] = {1, 2, 0, -1, 0.5, 3, 2, 1};
    double resid[4], jac[12];
    const double want_resid[4] = {0.5, 0.0, 0.5, -0.75};
    const double want_db0[4] = {1.0, 2.5, 1.25, -0.375};
    residual(&n, &p, params, data, resid);
    jacobian(&n, &p, params, data, jac);
    int bad = 0;
    for (int i = 0; i < 4; ++i) {
        if (resid[i] != want_resid[i] || jac[i] != want_db0[i]) {
            printf("%s, sample %d: residual %.17g (want %.17g), d/db0 %.17g (want %.17g)\n", how, i, resid[i],
                   want_resid[i], jac[i], want_db0[i]);
            bad = 1;
        }
    }
    if (!bad) printf("%s: known values\n", how);
    return bad;
}

#ifdef TF1_HOST_LINKED

int main(void) { return check(dllfunc1, dlldfunc1, "linked"); }

#else

static int check_version(const char *path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    static char info[8192];
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    char *text = NULL;
    if (size == 0 || size > sizeof info || !GetFileVersionInfoA(path, 0, size, info) ||
        !VerQueryValueA(info, "\\", (void **)&fixed, &length) ||
        !VerQueryValueA(info, "\\StringFileInfo\\040904B0\\FileVersion", (void **)&text, &length)) {
        printf("%s has no readable version resource\n", path);
        return 1;
    }
    const unsigned major = HIWORD(fixed->dwFileVersionMS), minor = LOWORD(fixed->dwFileVersionMS);
    const unsigned patch = HIWORD(fixed->dwFileVersionLS);
    printf("version resource: %u.%u.%u, FileVersion \"%s\"\n", major, minor, patch, text);
    char numbers[64];
    snprintf(numbers, sizeof numbers, "%u.%u.%u", major, minor, patch);
    return strcmp(numbers, TF1_EXPECTED_VERSION) != 0 || strcmp(text, TF1_EXPECTED_VERSION) != 0;
}

int main(void) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    char *slash = strrchr(path, '\\');
    if (length == 0 || length >= MAX_PATH || !slash || (size_t)(slash - path) + 9 >= MAX_PATH) return 2;
    strcpy(slash + 1, "tf1.dll");
    HMODULE dll = LoadLibraryA(path);
    if (!dll) {
        printf("cannot load %s\n", path);
        return 2;
    }
    /* Through void * and back: the lookup's own type is a generic function pointer. */
    tf1_model_fn by_name[2] = {(tf1_model_fn)(void *)GetProcAddress(dll, "dllfunc1"),
                               (tf1_model_fn)(void *)GetProcAddress(dll, "dlldfunc1")};
    tf1_model_fn by_ordinal[2] = {(tf1_model_fn)(void *)GetProcAddress(dll, MAKEINTRESOURCEA(1)),
                                  (tf1_model_fn)(void *)GetProcAddress(dll, MAKEINTRESOURCEA(3))};
    if (!by_name[0] || !by_name[1] || !by_ordinal[0] || !by_ordinal[1]) {
        printf("missing export\n");
        return 2;
    }
    return check(by_name[0], by_name[1], "by name") | check(by_ordinal[0], by_ordinal[1], "by ordinal") |
           check_version(path);
}

#endif
