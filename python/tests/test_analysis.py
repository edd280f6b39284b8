"""Statistics and fits from Python: the application's rules and quarvel-cli's numbers."""
import math

import numpy as np
import pytest

import quarvel
from conftest import cli_json, write_spec

FIELDS = ["points", "peak", "peakpos", "fwhm", "cfwhm", "com", "ymin", "ymax", "ymean", "ystd"]


def as_tuple(s):
    return tuple(getattr(s, k) for k in FIELDS)


def test_nan_points_are_left_out():
    x = [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
    y = [1.0, 3.0, float("nan"), 9.0, 4.0, 2.0]
    kept = [i for i in range(6) if not math.isnan(y[i])]
    with_nan = quarvel.stats(x, y)
    without = quarvel.stats([x[i] for i in kept], [y[i] for i in kept])
    assert as_tuple(with_nan) == as_tuple(without)
    assert with_nan.points == 5


@pytest.mark.parametrize("x, y", [
    ([0, 1, 2, 3, 4], [1, 2, 4, 2, 2]),
    ([0, 3, 5, 6, 7, 11], [0, 5, 9, 8, 2, 1]),
])
def test_integer_rule(x, y):
    ints = quarvel.stats(np.array(x, dtype=np.int32), np.array(y, dtype=np.int64))
    reals = quarvel.stats(np.array(x, dtype=float), np.array(y, dtype=float))
    # Integer data: every quotient is an integer quotient (centre of mass, mean).
    assert ints.com == math.floor(ints.com) and ints.ymean == math.floor(ints.ymean)
    assert (ints.com, ints.ymean) != (reals.com, reals.ymean)
    assert (ints.peak, ints.peakpos, ints.points) == (reals.peak, reals.peakpos, reals.points)
    # One real operand makes the arithmetic real.
    assert as_tuple(quarvel.stats(np.array(x), np.array(y, dtype=float))) == as_tuple(reals)


@pytest.mark.parametrize("x, y, error", [
    ([1, 2], [1, 2, 3], ValueError),
    ([[1, 2]], [[1, 2]], ValueError),
    (["a", "b"], [1, 2], TypeError),
])
def test_stats_refuses(x, y, error):
    with pytest.raises(error):
        quarvel.stats(x, y)


def gauss_file(tmp_path):
    lines = ["#S 1  ascan  th 0 40  40 1", "#N 3", "#L Theta  Monitor  Det"]
    for i in range(41):
        lines.append(f"{i} {1000 + (i % 3)} {10 + 0.1 * i + 100 * math.exp(-0.5 * (i - 20.3) ** 2 / 9):.6f}")
    return write_spec(tmp_path / "gauss.spec", "\n".join(lines) + "\n")


def same(value, reference):
    """A JSON number (null for NaN and infinities) equal to the last digit."""
    if reference is None:
        return not math.isfinite(value)
    return value == reference


@pytest.mark.parametrize("kwargs, options", [
    ({}, []),
    ({"converge": True}, ["--converge"]),
    ({"theory": "Back. Area Gaussians", "background": "Linear", "maxiter": 7}, ["--theory", "Back. Area Gaussians",
                                                                         "--background", "Linear", "--maxiter", "7"]),
    ({"weight": "statistical", "monitor": "Monitor"}, ["--weight", "statistical", "--mon", "Monitor"]),
    ({"start": [10, 0.1, 100, 20, 7]}, ["--start", "10,0.1,100,20,7"]),
])
def test_fit_equals_cli(tmp_path, kwargs, options):
    path = gauss_file(tmp_path)
    s = quarvel.open(path)["1"]
    if "monitor" in kwargs:
        kwargs = dict(kwargs, monitor=s.column(kwargs["monitor"]))
    r = quarvel.fit(s.column(0), s.column("Det"), **kwargs)
    ref = cli_json("fit", path, "--scan", "1", *options)
    assert (r.theory, r.background, r.points) == (ref["theory"], ref["background"], ref["points"])
    assert same(r.chisq, ref["chisq"])
    c, rc = r.convergence, ref["convergence"]
    assert (c.evaluations, c.stop, c.allpoints, c.chisq_points) == (
        rc["evaluations"], rc["stop"], rc["allpoints"], rc["chisq_points"])
    assert same(c.lastdeltachi, rc["lastdeltachi"])
    assert [p.name for p in r.parameters] == [p["name"] for p in ref["parameters"]]
    for p, rp in zip(r.parameters, ref["parameters"]):
        for k in ("start", "value", "sigma", "sigma_scaled"):
            assert same(getattr(p, k), rp[k]), (p.name, k)
        assert p.constraint == rp["constraint"]
    assert r[r.parameters[0].name].value == r.parameters[0].value


THEORY = """THEORY = Line plus bump
PARAMETERS = h c w
FUNCTION = h*exp(-0.5*((x-c)/w)^2)
INIT = ignored
"""


def test_fit_theory_file_equals_cli(tmp_path):
    path = gauss_file(tmp_path)
    theory = tmp_path / "bump.theory"
    theory.write_text(THEORY)
    code_and_doc = cli_json("fit", path, "--theory-file", theory, "--start", "10,0.1,100,20,3")
    s = quarvel.open(path)["1"]
    with pytest.warns(RuntimeWarning, match="INIT"):
        r = quarvel.fit(s.column(0), s.column(2), theory_file=theory, start=[10, 0.1, 100, 20, 3])
    assert r.theory == code_and_doc["theory"]
    assert [p.value for p in r.parameters] == [p["value"] for p in code_and_doc["parameters"]]
    assert r.chisq == code_and_doc["chisq"]


def test_fit_warnings_of_a_theory_file(tmp_path):
    theory = tmp_path / "bump.theory"
    theory.write_text(THEORY)
    x = list(range(41))
    y = [10 + 100 * math.exp(-0.5 * (i - 20) ** 2 / 9) for i in x]
    with pytest.warns(RuntimeWarning, match="INIT"):
        quarvel.fit(x, y, theory_file=theory, start=[10, 0, 100, 20, 3])  # background (2), then the theory (3)


@pytest.mark.parametrize("kwargs, match", [
    ({"theory": "No such theory"}, "No such theory"),
    ({"theory_file": "/nonexistent/t.theory"}, "theory file"),
    ({"theory_file": "/dev/zero"}, "not a regular file"),
    ({"config": "/nonexistent/fit.cfg"}, "configuration file"),
    ({"config": {"WeightFlag": "heavy"}}, "WeightFlag"),
    ({"weight": "heavy"}, "heavy"),
    ({"start": [1, 2]}, "start"),
    ({"converge": True, "maxiter": 5}, "converge"),
    ({"y": [0.0] * 41}, "rror"),
])
def test_fit_errors(kwargs, match):
    x = list(range(41))
    y = kwargs.pop("y", [10 + 100 * math.exp(-0.5 * (i - 20) ** 2 / 9) for i in x])
    with pytest.raises(quarvel.FitError, match=match) as e:
        quarvel.fit(x, y, **kwargs)
    assert isinstance(e.value, quarvel.Error)
