"""Real SPEC and NeXus files: the module gives quarvel-cli's listing, statistics and fits."""
import json
import math
import warnings

import pytest

import quarvel
from conftest import cli, cli_json, corpus_files

SPEC_FILES = corpus_files("spec")
FILES = SPEC_FILES + corpus_files("nexus")
pytestmark = pytest.mark.skipif(not FILES, reason="the corpus is not there")
FIELDS = ["points", "peak", "peakpos", "fwhm", "cfwhm", "com", "ymin", "ymax", "ymean", "ystd"]


def ids(paths):
    return [str(p.relative_to(p.parents[1])) for p in paths]


def same(value, reference):
    if reference is None:
        return not math.isfinite(value)
    return value == reference


@pytest.mark.parametrize("path", FILES, ids=ids(FILES))
def test_listing_equals_cli(path):
    status, out, err = cli("scans", path, "--json", check=False)
    if status != 0:
        with pytest.raises(quarvel.ReaderError) as e:
            quarvel.open(path)
        assert err.strip() == f"quarvel-cli scans: {e.value}"
        return
    ref = json.loads(out)
    f = quarvel.open(path)
    got = [{"key": s.key, "number": s.number, "order": s.order, "lines": s.lines, "columns": s.columns,
            "command": s.command} for s in f]
    assert got == ref["scans"]
    assert f.warnings == ref["warnings"]
    for s in f:
        assert s.data.shape == (s.lines, s.columns)
        assert len(s.labels) == s.columns


def numbers_text(f):
    return ",".join(sorted({str(s.number) for s in f}, key=int))


def readable(path):
    try:
        return quarvel.open(path)
    except quarvel.ReaderError:
        pytest.skip("not a file the readers take")


@pytest.mark.parametrize("path", FILES, ids=ids(FILES))
def test_stats_equal_cli(path):
    f = readable(path)
    ref = cli_json("stats", path, "--scans", numbers_text(f), check=False)  # scans without columns fail
    checked = 0
    for row in ref["rows"]:
        if row["status"] != "ok":
            continue
        d = f[row["scan"]].data
        s = quarvel.stats(d[:, 0], d[:, -1])
        for k in FIELDS:
            assert same(getattr(s, k), row[k]), (row["scan"], k)
        checked += 1
    assert checked == sum(1 for s in f if s.columns > 0)


# Fitting every scan of every file takes long; these hold a few hundred scans of both kinds
# (peaks and steps), some that fail.
FIT_FILES = [p for p in SPEC_FILES if p.name in ("spec_tunes.dat", "02_03_setup.dat", "issue109_data.txt")]


@pytest.mark.parametrize("path", FIT_FILES, ids=ids(FIT_FILES))
def test_fits_equal_cli(path):
    f = readable(path)
    rows = cli_json("fit", path, "--scans", numbers_text(f), "--jobs", "2", check=False)["rows"]
    assert rows
    fitted = 0
    for row in rows:
        d = f[row["scan"]].data
        if d.size == 0:
            assert row["status"] != "ok"
            continue
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            if row["status"] != "ok":
                with pytest.raises(quarvel.FitError) as e:
                    quarvel.fit(d[:, 0], d[:, -1])
                assert str(e.value) == row["status"]
                continue
            r = quarvel.fit(d[:, 0], d[:, -1])
        fitted += 1
        assert same(r.chisq, row["chisq"]), row["scan"]
        assert r.convergence.evaluations == row["convergence"]["evaluations"]
        assert [p.name for p in r.parameters] == [p["name"] for p in row["parameters"]]
        for p, rp in zip(r.parameters, row["parameters"]):
            assert same(p.value, rp["value"]) and same(p.sigma, rp["sigma"]), (row["scan"], p.name)
    assert fitted > 0
