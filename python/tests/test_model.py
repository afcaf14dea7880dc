"""residual and jacobian against independent computations of the same model."""
import numpy as np
import pytest
from scipy.signal import lfilter

import tf1

PARAMS = [(0.5, 0.25, -0.8), (1.0, -0.7, 0.95), (-2.0, 0.3, 0.0), (0.7, -0.5), (1.5, 0.9)]


def lfilter_model(params, u):
    b0, b1, a1 = (params[0], 0.0, params[1]) if len(params) == 2 else params
    return lfilter([b0, b1], [1.0, a1], u)


@pytest.mark.parametrize("params", PARAMS)
def test_residual_matches_lfilter(params):
    rng = np.random.default_rng(1)
    u, y = rng.standard_normal(700), rng.standard_normal(700)
    np.testing.assert_allclose(tf1.residual(params, u, y), lfilter_model(params, u) - y, rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("params", PARAMS)
def test_jacobian_matches_finite_differences(params):
    rng = np.random.default_rng(2)
    u, y = rng.standard_normal(300), rng.standard_normal(300)
    j = tf1.jacobian(params, u)
    assert j.shape == (300, len(params))
    for c in range(len(params)):
        step = np.zeros(len(params))
        step[c] = 1e-6
        numeric = (tf1.residual(np.add(params, step), u, y) - tf1.residual(np.subtract(params, step), u, y)) / 2e-6
        np.testing.assert_allclose(j[:, c], numeric, rtol=1e-6, atol=1e-6)


def test_jacobian_is_a_view_of_the_column_major_output():
    j = tf1.jacobian((0.5, 0.25, -0.8), np.ones(10))
    assert j.base is not None and j.flags.f_contiguous and not j.flags.owndata
    np.testing.assert_allclose(j[:, 0], np.cumsum(0.8 ** np.arange(10)), rtol=1e-15)


def test_the_callers_arrays_are_left_alone_and_any_layout_is_taken():
    u = np.arange(20.0)[::2]  # not contiguous
    y = list(range(10))  # not an array at all
    before = u.copy()
    r = tf1.residual((0.5, 0.25, -0.8), u, y)
    np.testing.assert_array_equal(u, before)
    np.testing.assert_allclose(r, lfilter_model((0.5, 0.25, -0.8), before) - np.arange(10), rtol=1e-12)
    ints = tf1.residual([1, 0, 0], np.array([1, 2, 3]), np.zeros(3, dtype=np.float32))
    np.testing.assert_array_equal(ints, [1, 2, 3])


def test_the_residual_is_exact_as_the_plugin_defines_it():
    # The sum runs in increasing j: 1, then 2^53 + 1 -> 2^53, then 0.
    r = tf1.residual((1, 0, -1), [1, 2.0**53, -2.0**53], [0, 0, 0])
    assert list(r) == [1, 2.0**53, 0]


def test_library_path_names_the_loaded_plugin():
    assert tf1.library_path().is_file()
