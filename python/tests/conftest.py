"""Shared fixtures: quarvel-cli as the reference, the corpus, small SPEC files."""
import json
import os
import pathlib
import subprocess

import pytest

BIN_DIR = pathlib.Path(os.environ.get("QUARVEL_BIN_DIR", ""))
CORPUS_DIR = pathlib.Path(os.environ.get("QUARVEL_CORPUS_DIR", "/nonexistent"))


def cli(*args, check=True):
    """Runs quarvel-cli with an argument vector; returns (status, stdout, stderr)."""
    exe = BIN_DIR / "quarvel-cli"
    if not exe.exists():
        pytest.skip("quarvel-cli is not built")
    r = subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, timeout=300)
    if check and r.returncode != 0:
        raise AssertionError(f"quarvel-cli {' '.join(map(str, args))}: status {r.returncode}: {r.stderr}")
    return r.returncode, r.stdout, r.stderr


def cli_json(*args, check=True):
    return json.loads(cli(*args, "--json", check=check)[1])


def corpus_files(kind="spec"):
    """The files of the corpus folder `kind` ("spec" or "nexus"); none when it is absent."""
    folder = CORPUS_DIR / kind
    if not folder.is_dir():
        return []
    return sorted(p for p in folder.rglob("*") if p.is_file() and p.suffix not in (".md", ".bz2", ".gz"))


def write_spec(path, text):
    path.write_text(text)
    return path


# Two scans numbered 2, motors in the file header, an MCA spectrum, a comment in the data.
SMALL = """#F small.spec
#E 1765680000
#O0 Theta  Two Theta  Chi

#S 1  ascan  th 0 1  2 1
#P0 1.5 3 -0.25
#N 3
#L Theta  Monitor  Det
0 100 5
0.5 100 20
1 100 7

#S 2  ascan  th 0 1  1 1
#P0 2.5 5 0
#N 3
#L Theta  Monitor  Det
#@MCA 4C
0 50 1
@A 1 2 3 4
1 50 2
@A 5 6 7 8

#S 2  dscan  tth -1 1  1 1
#N 2
#L Two Theta  Det
-1 4
#C interrupted
1 9
"""


@pytest.fixture
def small(tmp_path):
    return write_spec(tmp_path / "small.spec", SMALL)
