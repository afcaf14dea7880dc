"""tf1 fit --threads: the plug-in's long calls split among threads give the
same fit, bit for bit, whatever the count, the jobs and the user's own
TF1_THREADS; bad counts are refused."""
import pytest

from conftest import run


def test_every_thread_count_gives_the_same_report(simulate):
    # Long enough that the plug-in's calls use threads (n >= 4,000).
    data = simulate((0.5, 0.25, -0.8), n=6000, noise=0.05)
    one = run("fit", "--json", "--threads", 1, data, check=0).stdout
    for arguments, env in [(["--threads", 2], None), (["--threads", 0], None), ([], None),
                           (["-j", 2, "--threads", 7], None), ([], {"TF1_THREADS": "abc"}),
                           ([], {"TF1_THREADS": "5"}), (["--threads", 3], {"TF1_THREADS": "1"})]:
        p = run("fit", "--json", *arguments, data, check=0, env=env)
        assert p.stdout == one, (arguments, env)


@pytest.mark.parametrize("value", ["-1", "257", "abc", "1.5", ""])
def test_bad_counts_are_refused(simulate, value):
    p = run("fit", "--threads", value, simulate((0.5, 0.25, -0.8)))
    assert p.returncode == 2, p.stderr
    assert "--threads must be a whole number from 0 to 256" in p.stderr
