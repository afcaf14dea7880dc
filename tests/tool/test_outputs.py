"""--save, --plot and tf1 check."""
import pytest

from conftest import PLUGIN, WRONG_PLUGIN, run


def test_save_writes_the_per_sample_table(simulate, tmp_path):
    out = tmp_path / "table.csv"
    run("fit", simulate((0.5, 0.25, -0.8), noise=0.01), "--save", out, check=0)
    lines = out.read_text().splitlines()
    assert lines[0] == "k,u,y,model,residual" and len(lines) == 401
    k, u, y, model, residual = map(float, lines[5].split(","))
    assert k == 4 and residual == pytest.approx(model - y, abs=1e-12)


def test_plot_is_an_svg_with_both_panels(simulate, tmp_path):
    out = tmp_path / "fit.svg"
    run("fit", simulate((0.5, 0.25, -0.8), noise=0.01), "--plot", out, check=0)
    svg = out.read_text()
    assert svg.startswith("<?xml") and svg.rstrip().endswith("</svg>")
    assert svg.count("<polyline") == 4 and "Input" in svg and "residual" in svg


def test_a_failed_run_leaves_an_existing_file_alone(tmp_path):
    out = tmp_path / "table.csv"
    out.write_text("precious\n")
    bad = tmp_path / "bad.csv"
    bad.write_text("u,y\n1,2\n")
    assert run("fit", bad, "--save", out).returncode == 2
    assert out.read_text() == "precious\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.csv", "table.csv"]


def test_an_unwritable_output_is_reported_and_leaves_nothing(simulate, tmp_path):
    p = run("fit", simulate((0.5, 0.25, -0.8)), "--save", tmp_path / "no" / "such" / "dir.csv")
    assert p.returncode == 2 and "cannot write" in p.stderr
    assert not (tmp_path / "no").exists()


def test_save_takes_one_input_file(simulate):
    a, b = simulate((0.5, 0.25, -0.8), name="a.csv"), simulate((0.5, 0.25, -0.8), name="b.csv")
    p = run("fit", a, b, "--save", "x.csv")
    assert p.returncode == 2 and "exactly one input file" in p.stderr


@pytest.mark.parametrize("form", [2, 3])
def test_check_passes_for_the_plugin(form):
    p = run("check", "--plugin", PLUGIN, "--form", form, check=0)
    assert "agrees with the residuals" in p.stdout


@pytest.mark.parametrize("form", [2, 3])
def test_check_fails_for_a_wrong_jacobian(form):
    p = run("check", "--plugin", WRONG_PLUGIN, "--form", form, check=1)
    assert "MISMATCH" in p.stdout


def test_check_at_a_given_point():
    p = run("check", "--plugin", PLUGIN, "--params", "0.5,0.5,-0.2", "--params", "1,2,0.3", check=0)
    assert p.stdout.count("agrees") == 3


def test_help_for_each_command():
    for command in ("fit", "simulate", "check"):
        p = run(command, "--help", check=0)
        assert "--plugin" in p.stdout
