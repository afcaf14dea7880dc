"""The calls release the interpreter lock: calls in threads overlap in time."""
import threading
import time

import numpy as np

import tf1


def test_calls_in_threads_run_at_the_same_time():
    u = np.random.default_rng(7).standard_normal(20000)
    spans = []

    def work():
        for _ in range(3):
            start = time.perf_counter()
            tf1.jacobian((0.5, 0.25, -0.99999), u)  # a pole too slow for the band: a long call
            spans.append((start, time.perf_counter()))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    spans.sort()
    # With the lock held through each call no two calls could overlap.
    overlaps = sum(1 for a, b in zip(spans, spans[1:]) if b[0] < a[1])
    assert overlaps > 0


def test_fits_in_threads_give_the_sequential_results():
    u = np.where(np.random.default_rng(8).random(400) < 0.5, -1.0, 1.0)
    ys = [tf1.simulate((0.5, 0.1 * k, -0.8), u) + 0.01 * np.cos(np.arange(400) * k) for k in range(6)]
    sequential = [tf1.fit(u, y).params for y in ys]
    results = [None] * len(ys)

    def work(k):
        results[k] = tf1.fit(u, ys[k]).params

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(ys))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(results, sequential):
        np.testing.assert_array_equal(a, b)
