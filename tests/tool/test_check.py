"""tf1 check: the verdict on the correct plug-in, the faulty ones, and
plug-ins that crash or hang."""
import pytest

from conftest import CRASH_PLUGIN, HANG_PLUGIN, PLUGIN, WRONG_PLUGIN, run

# Unstable points included: there the residuals grow along the series and
# a score relative to each residual sits on its threshold.
POINTS = {3: ["1,1,-1.05", "1,1,-1.5", "0.5,0.25,-0.8", "-2,1.5,0.999", "1,1,-5"],
          2: ["1,-1.05", "1,-1.5", "0.3,0.8"]}


def check(plugin, form, *extra):
    args = ["check", "--plugin", plugin, "--form", form, *extra]
    for point in POINTS[form]:
        args += ["--params", point]
    return run(*args)


@pytest.mark.parametrize("form", [2, 3])
def test_the_plugin_agrees_at_stable_and_unstable_points(form):
    p = check(PLUGIN, form)
    assert p.returncode == 0, p.stdout + p.stderr
    assert p.stdout.count(": agrees") == len(POINTS[form])


@pytest.mark.parametrize("form", [2, 3])
def test_a_wrong_jacobian_is_caught_at_the_same_points(form):
    p = check(WRONG_PLUGIN, form)
    assert p.returncode == 1
    assert p.stdout.count("MISMATCH") == len(POINTS[form])


def test_a_point_where_the_residuals_overflow_is_not_called_a_pass():
    p = run("check", "--plugin", PLUGIN, "--params", "1,1,-50", "--params", "1,1,0.5")
    assert p.returncode == 2
    assert "not checked, the residuals are not finite" in p.stdout and ": agrees" in p.stdout
    assert "not finite at 1 of 2 points" in p.stderr


@pytest.mark.parametrize("plugin,extra,words", [
    (CRASH_PLUGIN, [], ["the plug-in crashed in dllfunc1 with signal 11"]),
    (HANG_PLUGIN, ["--timeout", "0.5"], ["the plug-in did not answer within 0.5 s (in dlldfunc1)"]),
], ids=["crash", "hang"])
def test_a_plugin_that_crashes_or_hangs_gets_a_verdict(plugin, extra, words):
    p = run("check", "--plugin", plugin, *extra)
    assert p.returncode == 3, p.stderr
    for w in words:
        assert w in p.stderr
