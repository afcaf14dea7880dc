/* Links libtf1 and checks one residual and one Jacobian column to the bit. */
#include <stdio.h>

#include <tf1.h>

int main(void) {
    const int32_t n = 4, p = 3;
    const double params[3] = {1.0, 0.5, -0.5};
    /* The four initialisers left out are zero; they are the last third of the block, after four
       inputs and four observations. */
    double data[12] = {1, 2, 0, -1, 0.5, 3, 2, 1};
    double resid[4], jac[12];
    const double want_resid[4] = {0.5, 0.0, 0.5, -0.75};
    /* Each value is the input plus 0.5 times the value before: 2 + 0.5*1 = 2.5, then 0 + 0.5*2.5 =
       1.25. All are exact in binary, so != is a fair test. */
    const double want_db0[4] = {1.0, 2.5, 1.25, -0.375};
    dllfunc1(&n, &p, params, data, resid);
    dlldfunc1(&n, &p, params, data, jac);
    int bad = 0;
    for (int i = 0; i < 4; ++i) {
        if (resid[i] != want_resid[i] || jac[i] != want_db0[i]) {
            printf("sample %d: residual %.17g (want %.17g), d/db0 %.17g (want %.17g)\n", i, resid[i], want_resid[i],
                   jac[i], want_db0[i]);
            bad = 1;
        }
    }
    return bad;
}
