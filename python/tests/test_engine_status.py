"""The C interface's status numbers name the JSON report's statuses."""
import ctypes

import numpy as np

import tf1
from tf1 import _engine

U = np.where(np.random.default_rng(1).random(300) < 0.5, -1.0, 1.0)


def test_each_fit_status_number_names_its_json_word():
    lib = _engine.engine().library
    lib.tf1e_fit_status.argtypes = [ctypes.c_void_p]
    lib.tf1e_status_name.restype = ctypes.c_char_p
    y = tf1.simulate((0.5, 0.25, -0.8), U) + 0.05 * np.random.default_rng(2).standard_normal(U.size)
    seen = set()
    for data, options, word in [(y, {}, "converged"), (y, {"max_iter": 1, "init": (0.1, 0.1, -0.2)}, "max_iterations"),
                                (0.5 * U, {}, "rank_deficient")]:  # a pole cancelled by a zero
        r = tf1.fit(U, data, **options)
        code = lib.tf1e_fit_status(r._handle.address)
        assert r.status == word and lib.tf1e_status_name(code).decode() == word
        seen.add(code)
    assert len(seen) == 3
    names = [lib.tf1e_status_name(code) for code in range(9)]
    assert None not in names and len(set(names)) == 9
    assert lib.tf1e_status_name(9) is None and lib.tf1e_status_name(-1) is None
