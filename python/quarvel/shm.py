"""Read access to the arrays that running SPEC versions share on this host.

Segments are trusted as quarvel-cli trusts them: only a segment whose owner process, as the
kernel recorded it, still runs; one's own user's segment first when several claim a name.
"""
from ._quarvel import shm as _shm

versions = _shm.versions
arrays = _shm.arrays
array = _shm.array
env = _shm.env

__all__ = ["versions", "arrays", "array", "env"]
