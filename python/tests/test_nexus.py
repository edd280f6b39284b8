"""NeXus/HDF5 files through quarvel.open: recognised by content, read by the NeXus reader
quarvel-cli runs (listing and statistics against quarvel-cli: test_corpus.py)."""
import gc
import os
import shutil

import numpy as np
import pytest

import quarvel
from conftest import CORPUS_DIR, corpus_files

NEXUS = CORPUS_DIR / "nexus"
pytestmark = pytest.mark.skipif(not corpus_files("nexus"), reason="the corpus is not there")
SETUP_H5 = NEXUS / "punx/02_03_setup.h5"
SETUP_SPEC = CORPUS_DIR / "spec/spec2nexus/02_03_setup.dat"
MESH = NEXUS / "punx/33id_spec_22_2D.hdf5"


def hdf5_files():
    return [p for p in corpus_files("nexus") if p.read_bytes()[:8] == b"\x89HDF\r\n\x1a\n"]


@pytest.mark.parametrize("path", hdf5_files(), ids=lambda p: p.name)
def test_every_hdf5_file_is_read_by_the_nexus_reader(path):
    f = quarvel.open(path)
    assert f.kind == "nexus"
    assert len(f) == len(f.keys()) > 0
    for s in f:
        d = s.data
        assert d.shape == (s.lines, s.columns) and d.dtype == np.float64
        assert d.flags.f_contiguous and not d.flags.writeable
        for c, label in enumerate(s.labels):
            np.testing.assert_array_equal(s.column(c), d[:, c])
            if s.labels.index(label) == c:
                np.testing.assert_array_equal(s.column(label), d[:, c])
        assert s.header[0].startswith(f"#S {s.number} ")
        assert s.fileheader == [f"#F {path}"]
        assert f[s.key].key == s.key


def test_converted_scan_equals_its_spec_scan():
    if not SETUP_SPEC.exists():
        pytest.skip("the SPEC file is not there")
    nx, spec = quarvel.open(SETUP_H5)[1], quarvel.open(SETUP_SPEC)[1]
    assert (nx.lines, nx.columns) == (spec.lines, spec.columns) == (31, 18)
    # The converter renamed a repeated label and reordered the columns: match them by value.
    left = [spec.data[:, k] for k in range(spec.columns)]
    for c in range(nx.columns):
        at = [k for k, v in enumerate(left) if v is not None and np.allclose(v, nx.data[:, c], rtol=1e-12)]
        assert at, nx.labels[c]
        left[at[0]] = None
    assert nx.labels[0] == "mr" and nx.labels[-1] == "I0"  # the default curve: first and last


def test_motors_header_and_spectra():
    s = quarvel.open(SETUP_H5)[1]
    assert len(s.motors) == 54 and s.motors["ART50_100"] == -22.7
    names = [n for l in s.header if l.startswith("#O") for n in l.split(" ", 1)[1].split("  ")]
    assert names == list(s.motors)
    m = quarvel.open(MESH)[22]
    assert (m.lines, m.columns) == (121, 13)
    spectra = m.mca()
    assert len(spectra) == 121 and all(a.shape == (91,) for a in spectra)


def test_errors_name_the_file(tmp_path):
    cut = tmp_path / "cut.h5"
    cut.write_bytes(SETUP_H5.read_bytes()[:4096])
    with pytest.raises(quarvel.ReaderError, match=r"cut\.h5: .*cut short"):
        quarvel.open(cut)
    with pytest.raises(quarvel.ReaderError, match=r"nxext\.h5: an HDF4 file"):
        quarvel.open(NEXUS / "nexus-code/nxext.h5")
    f = quarvel.open(SETUP_H5)
    with pytest.raises(quarvel.ReaderError, match="no scan 7"):
        f[7]
    assert 7 not in f and 1 in f
    s = f[1]
    f.close()
    with pytest.raises(quarvel.ReaderError, match="closed"):
        s.data


def test_update_follows_a_replaced_file(tmp_path):
    path = tmp_path / "followed.h5"
    shutil.copy(NEXUS / "spec2nexus/writer_1_3.h5", path)
    f = quarvel.open(path)
    first = f[1]
    assert f.update() == 0 and first.lines == 31
    shutil.copy(SETUP_H5, tmp_path / "new.h5")
    os.replace(tmp_path / "new.h5", path)  # a new file under the same name
    assert f.update() == 2
    assert first.lines == 31 and first.columns == 18  # found again by its key, in the new file
    assert first.labels[0] == "mr"


def test_no_handle_or_object_left_over_many_opens():
    def use():
        with quarvel.open(MESH) as f:
            for s in f:
                s.data.sum()
                s.motors
                s.header
                s.mca()[-1].sum()

    def fds():
        return len(os.listdir("/proc/self/fd"))

    for _ in range(100):
        use()
    gc.collect()
    handles, objects = fds(), len(gc.get_objects())
    for _ in range(300):
        use()
    gc.collect()
    assert fds() == handles
    assert len(gc.get_objects()) <= objects + 50
