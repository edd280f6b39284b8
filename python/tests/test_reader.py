"""The SPEC file reader from Python: keys, contents, arrays without copies, growing files."""
import gc
import math
import os
import sys

import numpy as np
import pytest

import quarvel
from conftest import SMALL, write_spec


@pytest.mark.parametrize("key, expected", [
    ("1", "1.1"), (1, "1.1"), ("1.1", "1.1"),
    ("2", "2.1"), (2, "2.1"), ("2.2", "2.2"), (" 2.2 ", "2.2"),
])
def test_scan_key_rule(small, key, expected):
    f = quarvel.open(small)
    assert f[key].key == expected
    assert key in f


@pytest.mark.parametrize("key, error", [
    ("9", quarvel.ReaderError), (9, quarvel.ReaderError), ("2.3", quarvel.ReaderError),
    ("abc", quarvel.ReaderError), (2.5, TypeError), (True, TypeError),
])
def test_scan_key_refused(small, key, error):
    f = quarvel.open(small)
    with pytest.raises(error):
        f[key]
    assert key not in f


def test_listing_and_contents(small):
    f = quarvel.open(small)
    assert len(f) == 3
    assert [s.key for s in f] == f.keys() == ["1.1", "2.1", "2.2"]
    s = f["1"]
    assert (s.number, s.order, s.index) == (1, 1, 1)
    assert s.command == "ascan  th 0 1  2 1"
    assert s.labels == ["Theta", "Monitor", "Det"]
    assert (s.lines, s.columns) == (3, 3)
    assert s.motors == {"Theta": 1.5, "Two Theta": 3.0, "Chi": -0.25}
    assert s.header[0] == "#S 1  ascan  th 0 1  2 1" and "#L Theta  Monitor  Det" in s.header
    np.testing.assert_array_equal(s.data, [[0, 100, 5], [0.5, 100, 20], [1, 100, 7]])
    np.testing.assert_array_equal(s.column("Det"), [5, 20, 7])
    np.testing.assert_array_equal(s.column(0), [0, 0.5, 1])
    assert f["2.2"].labels == ["Two Theta", "Det"]
    np.testing.assert_array_equal(f["2.2"].data, [[-1, 4], [1, 9]])
    assert "#C interrupted" in f["2.2"].header


@pytest.mark.parametrize("which, error", [("Nope", KeyError), (3, IndexError), (-1, IndexError)])
def test_column_refused(small, which, error):
    with pytest.raises(error):
        quarvel.open(small)["1"].column(which)


def test_mca_spectra(small):
    spectra = quarvel.open(small)["2.1"].mca()
    assert len(spectra) == 2
    np.testing.assert_array_equal(np.vstack(spectra), [[1, 2, 3, 4], [5, 6, 7, 8]])
    assert quarvel.open(small)["1"].mca() == []


def test_data_is_a_view_on_the_reader_buffer(small):
    s = quarvel.open(small)["1"]
    d = s.data
    assert not d.flags.owndata and type(d.base).__name__ == "PyCapsule"
    assert d.flags.f_contiguous and not d.flags.writeable
    assert np.shares_memory(d, s.column("Det"))
    assert np.shares_memory(d, s.data)  # the reader's cache hands out the same buffer
    with pytest.raises(ValueError):
        d[0, 0] = 1.0


def test_data_outlives_the_file(small):
    f = quarvel.open(small)
    d = f["1"].data
    f.close()
    del f
    gc.collect()
    np.testing.assert_array_equal(d[:, 2], [5, 20, 7])


def test_closed_file(small):
    with quarvel.open(small) as f:
        s = f["1"]
    with pytest.raises(quarvel.ReaderError, match="closed"):
        len(f)
    with pytest.raises(quarvel.ReaderError, match="closed"):
        s.data


def test_growing_file_with_update(tmp_path):
    path = tmp_path / "live.spec"
    head = "#F live.spec\n#E 1\n\n#S 1  ascan  th 0 3  3 1\n#N 2\n#L Theta  Det\n0 1\n1 2\n"
    path.write_text(head + "2")  # the last line is still being written
    f = quarvel.open(path)
    s = f["1"]
    assert s.data.shape == (2, 2)
    assert s.update() == 0
    with open(path, "a") as out:
        out.write(" 3\n3 4\n\n#S 2  ascan  th 0 1  1 1\n#N 2\n#L Theta  Det\n0 7\n")
    assert s.update() == 1
    np.testing.assert_array_equal(s.data, [[0, 1], [1, 2], [2, 3], [3, 4]])
    assert f.keys() == ["1.1", "2.1"]
    # Rewritten from the start (SPEC's newfile): indexed again, the scan found again by key.
    path.write_text(head.replace("0 1\n", "0 10\n") + "9 9\n")
    assert f.update() == 2
    np.testing.assert_array_equal(s.column("Det"), [10, 2, 9])
    assert len(f) == 1


@pytest.mark.parametrize("content, match", [
    (None, "No such file"),
    ("dir", "directory"),
    ("#S 1 a\n#N 1\n#L x\n1\0\n", "binary"),
    ("", "empty"),
    ("just text\n", "no scan"),
])
def test_reader_errors(tmp_path, content, match):
    path = tmp_path / "f.spec"
    if content == "dir":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content.encode())
    with pytest.raises(quarvel.ReaderError, match=f"(?i){match}") as e:
        quarvel.open(path)
    assert isinstance(e.value, quarvel.Error) and str(path) in str(e.value)


def test_latin1_text_reads_as_characters(tmp_path):
    path = tmp_path / "l1.spec"
    path.write_bytes(b"#S 1  ascan  temp\xb0C\n#N 2\n#L Temp\xb0C  Det\n1 2\n")
    s = quarvel.open(path)["1"]
    assert s.command == "ascan  temp\u00b0C"
    assert s.labels == ["Temp\u00b0C", "Det"]


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_no_leak_over_ten_thousand_opens(small):
    path = str(small)

    def use():
        f = quarvel.open(path)
        for s in f:
            s.data.sum()
            s.labels
            s.motors
        f["2.1"].mca()
        return f

    for _ in range(500):
        use()
    gc.collect()
    refs, objects, rss = sys.getrefcount(path), len(gc.get_objects()), rss_bytes()
    for _ in range(10000):
        use()
    gc.collect()
    assert sys.getrefcount(path) == refs
    assert len(gc.get_objects()) <= objects + 50
    # An open file holds its index and parsed scans, some kilobytes here: 10,000 lost ones
    # would be tens of megabytes.
    assert rss_bytes() - rss < 4 << 20
