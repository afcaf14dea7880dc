"""tf1 check: the verdict on the correct plug-in, the faulty ones, and
plug-ins that crash or hang."""
import pytest

from conftest import B1_IGNORED_PLUGIN, CRASH_PLUGIN, HANG_PLUGIN, NOTHING_PLUGIN, PLUGIN, WRONG_PLUGIN, ZEROS_PLUGIN, run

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


# Plug-ins whose Jacobian agrees with differences of their own residuals:
# the outputs marked before each call and the values compared with the
# difference equation catch each, with its reason, at every point.
NOTHING = ["dllfunc1 wrote none of the 200 residuals", "the NaN marker",
           "dlldfunc1 wrote none of the {jac} values of the Jacobian, the first left in the b0 column",
           "dllfunc1 wrote none of the 200 slots of the work region"]
ZEROS = ["the residuals are not the model's", "the b0 column is not the model's derivative",
         "the a1 column is not the model's derivative", "dlldfunc1 wrote none of the 200 slots of the work region"]
AGREEING_WITH_THEMSELVES = [
    (NOTHING_PLUGIN, 3, NOTHING), (NOTHING_PLUGIN, 2, NOTHING), (ZEROS_PLUGIN, 3, ZEROS), (ZEROS_PLUGIN, 2, ZEROS),
    # (b1 is zero in the two-parameter form: there this plug-in is right.)
    (B1_IGNORED_PLUGIN, 3, ["the residuals are not the model's", "the b1 column is not the model's derivative",
                            "the a1 column is not the model's derivative"]),
]


@pytest.mark.parametrize("plugin,form,reasons", AGREEING_WITH_THEMSELVES,
                         ids=["does nothing, 3", "does nothing, 2", "writes zeros, 3", "writes zeros, 2", "ignores b1, 3"])
def test_a_plugin_that_agrees_with_its_own_differences_is_caught(plugin, form, reasons):
    p = check(plugin, form)
    assert p.returncode == 1, p.stdout + p.stderr
    assert p.stdout.count(": WRONG") == len(POINTS[form]), p.stdout
    assert ": agrees" not in p.stdout and "The Jacobian agrees" not in p.stdout
    for words in reasons:
        assert words.format(jac=200 * form) in p.stdout, words
    assert f"The plug-in does not compute the model at {len(POINTS[form])} of {len(POINTS[form])} points: " in p.stdout


def test_the_b1_ignoring_plugin_is_right_in_the_two_parameter_form():
    p = check(B1_IGNORED_PLUGIN, 2)
    assert p.returncode == 0, p.stdout
    assert p.stdout.count(": agrees") == len(POINTS[2])


def test_the_wrong_a1_column_is_named_beside_the_mismatch():
    p = check(WRONG_PLUGIN, 3)
    assert p.stdout.count("      the a1 column is not the model's derivative") == len(POINTS[3])
    assert "the b0 column" not in p.stdout and "the residuals are not" not in p.stdout
