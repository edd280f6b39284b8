"""Shared memory from Python, against a simulated SPEC version and quarvel-cli's view of it."""
import os
import subprocess
import time

import numpy as np
import pytest

import quarvel
from conftest import BIN_DIR, cli, cli_json


@pytest.fixture(scope="module")
def version():
    exe = BIN_DIR / "specsim"
    if not exe.exists():
        pytest.skip("specsim is not built")
    name = f"pyq{os.getpid() % 100000}"
    proc = subprocess.Popen([str(exe), name, "--quiet", "--interval", "20", "--pause", "20", "--seed", "7"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while name not in quarvel.shm.versions() or "SCAN_D_ENV" not in quarvel.shm.arrays(name):
            assert proc.poll() is None, "specsim ended"
            assert time.monotonic() < deadline, "specsim did not publish its arrays"
            time.sleep(0.05)
        yield name
    finally:
        proc.terminate()
        proc.wait(timeout=30)


def test_versions_and_arrays_as_cli_lists_them(version):
    ref = {s["name"]: s for s in cli_json("shm", "list")["specs"]}
    assert version in quarvel.shm.versions() and version in ref
    assert quarvel.shm.arrays(version) == [a["name"] for a in ref[version]["arrays"]]
    for a in ref[version]["arrays"]:
        if a["environment"]:
            continue
        data = quarvel.shm.array(version, a["name"])
        assert data.shape == (a["rows"], a["cols"])
        assert data.dtype == (np.int64 if a["type"] in ("LONG", "ULONG", "SHORT", "USHORT", "CHAR", "UCHAR")
                              else np.float64)
        assert data.flags.owndata is False and data.base is not None  # the reader's copy, taken over
        assert quarvel.shm.array(version, a["name"], rows=3).shape == (3, a["cols"])


def test_env(version):
    env = quarvel.shm.env(version, "SCAN_D")
    assert env.keys() == quarvel.shm.env(version, "SCAN_D_ENV").keys()
    ref = cli_json("shm", "show", version, "SCAN_D", "--env")["env"]
    assert env.keys() == ref.keys()
    assert {"title", "nopts", "plotlist"} <= env.keys()


@pytest.mark.parametrize("call, args", [
    ("arrays", ["no-such-version"]),
    ("array", ["no-such-version", "SCAN_D"]),
    ("env", ["no-such-version", "SCAN_D"]),
])
def test_missing_version(call, args):
    status, _, err = cli("shm", "show", "no-such-version", "SCAN_D", check=False)
    with pytest.raises(quarvel.ShmError) as e:
        getattr(quarvel.shm, call)(*args)
    assert isinstance(e.value, quarvel.Error)
    assert str(e.value) == "SPEC version 'no-such-version' is not running"
    assert status == 2 and err.strip() == f"quarvel-cli shm: {e.value}"


@pytest.mark.parametrize("call, name, message", [
    ("array", "NOPE", "has no array 'NOPE'"),
    ("env", "NOPE", "has no environment array 'NOPE_ENV'"),
])
def test_missing_array(version, call, name, message):
    with pytest.raises(quarvel.ShmError, match=message):
        getattr(quarvel.shm, call)(version, name)


def test_an_array_its_writer_keeps_busy_raises_shm_busy():
    exe = BIN_DIR / "shm_hold"
    if not exe.exists():
        pytest.skip("shm_hold is not built")
    name = f"pyb{os.getpid() % 100000}"
    proc = subprocess.Popen([str(exe), name], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        for read in (lambda: quarvel.shm.array(name, "HELD"), lambda: quarvel.shm.env(name, "HELD")):
            with pytest.raises(quarvel.ShmBusy) as e:
                read()
            assert isinstance(e.value, quarvel.ShmError)
            assert "of SPEC version " + name + " is busy" in str(e.value)
    finally:
        proc.stdin.close()
        assert proc.wait(timeout=30) == 0
    with pytest.raises(quarvel.ShmError):  # gone with its writer
        quarvel.shm.array(name, "HELD")
