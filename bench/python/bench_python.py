#!/usr/bin/python3
"""Every scan of a large SPEC file into NumPy arrays: quarvel against numpy.loadtxt and
`quarvel-cli scans` (which lists the scans; it reads what the index gives).

  bench_python.py --writer BENCH_SPEC_WRITE --cli QUARVEL_CLI [--file PATH] [--mib N] [--rounds N]

Writes the file into a fresh temporary directory (removed at the end) unless --file names one
(written there when missing, and kept). With a warm page cache, runs the three interleaved
(A, B, C, A, B, C ...) and prints the median wall and processor time of each and the ratios.
"""
import argparse
import gc
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

import numpy as np

import quarvel


def with_quarvel(path):
    """One 2-D array per scan (lines x columns), as a user gets them."""
    with quarvel.open(path) as f:
        return [s.data for s in f]


def with_loadtxt(path):
    """The same arrays by numpy.loadtxt over each scan's data lines."""
    arrays = []
    with open(path) as f:
        text = f.read()
    for block in text.split("\n#S ")[1:]:
        lines = [ln for ln in block.split("\n")[1:] if ln and ln[0] not in "#@"]
        arrays.append(np.loadtxt(lines, ndmin=2))
    return arrays


def cpu_seconds():
    """Processor time of this process and its finished children: on a loaded machine the wall
    time mostly measures the wait for a processor."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    kids = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + kids.ru_utime + kids.ru_stime


def run(fn, *args):
    gc.collect()
    t0, c0 = time.perf_counter(), cpu_seconds()
    result = fn(*args)
    return (time.perf_counter() - t0, cpu_seconds() - c0), result


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--writer", required=True)
    p.add_argument("--cli", required=True)
    p.add_argument("--file")
    p.add_argument("--mib", type=int, default=256)
    p.add_argument("--rounds", type=int, default=3)
    a = p.parse_args()
    tmp = None
    path = pathlib.Path(a.file) if a.file else None
    if path is None:
        tmp = tempfile.mkdtemp(prefix="quarvel-bench-")
        path = pathlib.Path(tmp) / "big.spec"
    try:
        if not path.exists():
            subprocess.run([a.writer, str(path), str(a.mib)], check=True)
        size = path.stat().st_size
        cli = [a.cli, "scans", str(path)]

        def with_cli(_):
            with open(os.devnull, "w") as null:
                subprocess.run(cli, stdout=null, check=True)

        # Warm the page cache and check once that both readers give the same arrays.
        ours, theirs = with_quarvel(path), with_loadtxt(path)
        assert len(ours) == len(theirs)
        assert all(np.array_equal(x, y) for x, y in zip(ours, theirs))
        cells = sum(x.size for x in ours)
        del ours, theirs
        with_cli(None)
        times = {"quarvel": [], "loadtxt": [], "cli": []}
        for _ in range(a.rounds):
            times["quarvel"].append(run(with_quarvel, path)[0])
            times["loadtxt"].append(run(with_loadtxt, path)[0])
            times["cli"].append(run(with_cli, path)[0])
        print(f"file                  {size / 2**20:.1f} MiB, {cells / 1e6:.1f} M values")
        for what, i in (("wall", 0), ("cpu", 1)):
            med = {k: statistics.median(t[i] for t in v) for k, v in times.items()}
            print(f"{what}: quarvel (arrays) {med['quarvel']:.3f} s ({size / 2**20 / med['quarvel']:.0f} MiB/s), "
                  f"numpy.loadtxt {med['loadtxt']:.3f} s, quarvel-cli scans {med['cli']:.3f} s (index and listing); "
                  f"loadtxt/quarvel {med['loadtxt'] / med['quarvel']:.1f} x, quarvel/cli {med['quarvel'] / med['cli']:.2f}")
        print("rounds (wall, cpu s): " + "; ".join(
            f"{k} " + ", ".join(f"{w:.2f}/{c:.2f}" for w, c in v) for k, v in times.items()))
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
