"""SPEC data files and NeXus/HDF5 scan files, the statistics panel's values, the fit engine and
SPEC shared memory.

The same code as the Quarvel application and quarvel-cli, so that a notebook gets their numbers:

    import quarvel
    with quarvel.open("scans.spec") as f:
        for scan in f:
            x, y = scan.data[:, 0], scan.data[:, -1]
            print(scan.key, quarvel.stats(x, y).peak, quarvel.fit(x, y).chisq)
"""
from ._quarvel import (  # noqa: F401
    Convergence,
    Error,
    File,
    FitError,
    FitResult,
    Parameter,
    ReaderError,
    Scan,
    ShmBusy,
    ShmError,
    Stats,
    fit,
    open,
    stats,
)
from . import shm  # noqa: F401

__all__ = [
    "open", "stats", "fit", "shm",
    "File", "Scan", "Stats", "FitResult", "Parameter", "Convergence",
    "Error", "ReaderError", "FitError", "ShmError", "ShmBusy",
]
