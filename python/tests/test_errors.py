"""Bad input is refused with a message saying what is wrong."""
from pathlib import Path

import numpy as np
import pytest

import tf1

U = np.ones(10)
EXAMPLE = str(Path(__file__).resolve().parents[2] / "examples" / "heater.csv")

CASES = [
    ("params of 4", lambda: tf1.residual([1, 2, 3, 4], U, U), ValueError, "params must hold 2 values"),
    ("params of 1", lambda: tf1.jacobian([1], U), ValueError, "got 1"),
    ("2-D params", lambda: tf1.residual([[1, 2, 3]], U, U), ValueError, "1-D array, got 2-D"),
    ("text params", lambda: tf1.residual(["a", "b"], U, U), TypeError, "array of numbers"),
    ("complex u", lambda: tf1.residual([1, 2], U * 1j, U), TypeError, "real"),
    ("2-D u", lambda: tf1.residual([1, 2], np.ones((5, 2)), U), ValueError, "u must be a 1-D array, got 2-D"),
    ("length mismatch", lambda: tf1.residual([1, 2], U, U[:9]), ValueError, "same length, got 10 and 9"),
    ("NaN in y", lambda: tf1.residual([1, 2], U, np.r_[U[:9], np.nan]), ValueError, "y must be finite: element 9"),
    ("inf in params", lambda: tf1.residual([1, np.inf], U, U), ValueError, "params must be finite"),
    ("empty u", lambda: tf1.jacobian([1, 2], []), ValueError, "u must hold at least one sample, got 0"),
    ("ragged u", lambda: tf1.jacobian([1, 2], [[1], [1, 2]]), TypeError, "array of numbers"),
    ("too few samples", lambda: tf1.fit(U[:3], U[:3]), ValueError, "too few samples: n = 3"),
    ("bad form", lambda: tf1.fit(U, U, form=4), ValueError, "form must be one of 2, 3, got '4'"),
    ("init of wrong size", lambda: tf1.fit(U, U, form=3, init=[1, 2]), ValueError, "init takes 3 values"),
    ("tol nan", lambda: tf1.fit(U, U, tol=float("nan")), ValueError, "tol must be a finite number greater than 0"),
    ("max_iter 0", lambda: tf1.fit(U, U, max_iter=0), ValueError, "max_iter must be a whole number from 1"),
    # The plug-in reads TF1_THREADS at each call: the binding cannot set it safely.
    ("threads", lambda: tf1.fit(U, U, threads=2), ValueError, "set TF1_THREADS in the environment"),
    ("threads of a file fit", lambda: tf1.fit_file(EXAMPLE, threads=2), ValueError, "set TF1_THREADS in the environment"),
]


@pytest.mark.parametrize("name,call,error,words", CASES, ids=[c[0] for c in CASES])
def test_bad_input(name, call, error, words):
    with pytest.raises(error, match=None) as info:
        call()
    assert words in str(info.value)
