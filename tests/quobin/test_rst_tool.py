"""A result file written with h5py from FORMAT.md alone reads back through
kelvo_rst_tool."""

import os
import pathlib
import subprocess

import h5py
import numpy as np
import pytest

BIN = pathlib.Path(os.environ["KEST_BIN"])
NAMES = ["nodal_coordinates", "nodal_rotations", "deformation_data", "stress_data",
         "strain_data", "nodal_temperatures", "shear_forces", "material_records"]


def write_container(group, name, entries):
    g = group.create_group(name)
    labels = [label for label, _ in entries]
    offsets = np.cumsum([0] + [len(values) for _, values in entries])
    values = [v for _, vs in entries for v in vs]
    g.create_dataset("labels", data=np.array(labels, dtype=np.uint32))
    g.create_dataset("offsets", data=np.array(offsets, dtype=np.uint64))
    g.create_dataset("values", data=np.array(values, dtype=np.float64))


@pytest.fixture
def two_sets(tmp_path):
    path = tmp_path / "two_sets.rst"
    with h5py.File(path, "w") as f:
        f.attrs["format"] = "kest-rst"
        f.attrs["format_version"] = np.uint32(1)
        f.attrs["unit_system"] = np.int32(3)
        f.attrs["title"] = "Two sets"
        sets = f.create_group("sets")
        for n in (1, 2):
            s = sets.create_group(str(n))
            s.attrs["time"] = 0.25 * n
            s.attrs["load_step"] = np.uint64(n)
            s.attrs["substep"] = np.uint64(2)
            s.attrs["cumulative_iteration"] = np.uint64(5 * n)
            s.attrs["has_principal_stresses"] = np.uint8(n == 2)
            write_container(s, "deformation_data", [(7, [0.5 * n, 1.5]), (9, [])])
            if n == 2:
                write_container(s, "stress_data", [(11, [float(k) for k in range(11)])])
    return path


def run(*args):
    result = subprocess.run([str(BIN / "kelvo_rst_tool"), *map(str, args)], capture_output=True,
                            text=True, timeout=60)
    return result


def test_info_prints_the_set_table(two_sets):
    result = run("info", two_sets)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "title: Two sets", "unit_system: 3", "sets: 2",
        "set time load_step substep cumulative_iteration",
        "1 0.25 1 2 5", "2 0.5 2 2 10"]


def test_dump_reads_every_container(two_sets):
    result = run("dump", two_sets, 1)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "has_principal_stresses: 0"
    i = lines.index("deformation_data: 2 entries")
    assert lines[i + 1:i + 3] == ["  7: 0.5 1.5", "  9:"]
    for name in NAMES:
        if name != "deformation_data":
            assert f"{name}: 0 entries" in lines

    last = run("dump", two_sets).stdout.splitlines()
    assert last[0] == "has_principal_stresses: 1"
    i = last.index("stress_data: 1 entries")
    assert last[i + 1] == "  11: 0 1 2 3 4 5 6 7 8 9 10"


def test_bad_offsets_exit_1_naming_set_group_and_dataset(two_sets):
    with h5py.File(two_sets, "a") as f:
        del f["sets/2/deformation_data/offsets"]
        f["sets/2/deformation_data"].create_dataset("offsets", data=np.array([0, 3, 2], np.uint64))
    result = run("dump", two_sets, 2)
    assert result.returncode == 1
    assert "set 2, group deformation_data, dataset offsets" in result.stderr
    assert run("dump", two_sets, 3).stderr.count("Result set 3 not found") == 1
