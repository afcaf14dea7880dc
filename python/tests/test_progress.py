"""What a fit says while it runs: its progress to the caller's function, its
warnings as FitWarning, and nothing on the process's standard error."""
import contextlib
import os
import tempfile
import warnings

import numpy as np
import pytest

import tf1

U = np.where(np.random.default_rng(1).random(400) < 0.5, -1.0, 1.0)
NOISE = np.random.default_rng(2).standard_normal(400)


@contextlib.contextmanager
def standard_error_of_the_process():
    """Whatever reaches file descriptor 2 (C's stderr as well as Python's) in the block."""
    seen = []
    with tempfile.TemporaryFile() as sink:
        saved = os.dup(2)
        os.dup2(sink.fileno(), 2)
        try:
            yield seen
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            sink.seek(0)
            seen.append(sink.read())


@pytest.mark.parametrize("params, options", [((0.5, 0.25, -0.8), {}), ((0.3, -0.9), {"form": 2, "ts": 2.0}),
                                             ((0.5, 0.25, -0.8), {"delay": "auto:4", "max_iter": 2})])
def test_progress_is_called_once_per_iteration_and_nothing_is_printed(params, options):
    y = tf1.simulate(params, U) + 0.05 * NOISE
    calls = []
    with standard_error_of_the_process() as stderr:
        r = tf1.fit(U, y, progress=calls.append, **options)
    assert stderr == [b""]
    assert calls and all(isinstance(c, tf1.FitProgress) for c in calls)
    # The phases in order: with --delay auto the screen, after each batch of
    # candidates; the start on the difference equation (iteration: its
    # iterations); then the plug-in's fit.
    phases = [c.phase for c in calls]
    assert phases == sorted(phases, key=["delay screen", "start", "fit"].index)
    screen = [c for c in calls if c.phase == "delay screen"]
    assert bool(screen) == str(options.get("delay", "auto")).startswith("auto")  # the delay is searched by default
    if screen:
        assert [c.iteration for c in screen] == sorted(c.iteration for c in screen)
        # Every candidate screened: 0..4 with auto:4, 0..delay_max by default.
        assert screen[-1].iteration == r.report["delay_max"] + 1 and screen[-1].rss >= r.rss * (1 - 1e-9)
    [start] = [c for c in calls if c.phase == "start"]
    assert start.iteration >= 1 and start.seconds >= 0
    calls = [c for c in calls if c.phase == "fit"]
    assert calls and all(c.phase == "fit" for c in calls)
    assert [c.iteration for c in calls] == list(range(1, len(calls) + 1))
    assert all(np.isfinite(c.rss) and c.rss > 0 and c.evaluations >= 1 and c.seconds >= 0 for c in calls)
    # The first call is at the plug-in fit's start; its RSS is the report's at the end or above it.
    assert calls[0].rss >= r.rss * (1 - 1e-12)


def test_a_reflected_start_is_a_warning_not_a_line_on_stderr():
    y = tf1.simulate((0.5, 0.25, -1.05), U) + 0.01 * NOISE
    with standard_error_of_the_process() as stderr, warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        r = tf1.fit(U, y)
    assert stderr == [b""]
    [w] = said
    assert w.category is tf1.FitWarning and w.filename == __file__
    assert "a1 = -1.05 was reflected" in str(w.message) and "reflected" in r.report["start"]
    assert r.warnings == [str(w.message)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(tf1.FitWarning):
            tf1.fit(U, y)


def test_an_exception_in_progress_reaches_the_caller_after_the_fit():
    def fails(_):
        raise KeyError("stop")

    with standard_error_of_the_process() as stderr, pytest.raises(KeyError, match="stop"):
        tf1.fit(U, tf1.simulate((0.5, 0.25, -0.8), U) + 0.05 * NOISE, progress=fails)
    assert stderr == [b""]
    with pytest.raises(TypeError, match="progress must be callable"):
        tf1.fit(U, U, progress=3)
