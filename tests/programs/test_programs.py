"""Every shipped program behaves like a command-line tool: --help prints the
usage on standard output, a bad command line gives one error line and the
usage on standard error with exit code 2, bad input files exit 1 with a
message naming them, and nothing ends in a signal."""

import os
import pathlib
import subprocess

import pytest

BIN = pathlib.Path(os.environ["KEST_BIN"])
ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "examples" / "data"
SCRIPTS = ["run.sh", "test.sh", "scripts/build", "scripts/install-deps"]

# Program -> an argument that is a size to refuse (None: it takes no size).
PROGRAMS = {
    "graph_demo": None,
    "laminate_demo": None,
    "bench_element_geometry": "cells",
    "bench_filter_count": "vertices",
    "bench_lut3d": "points",
    "bench_laminate_lookups": "cells",
    "bench_kesth5_columns": "rows",
    "bench_kesth5_section": "size",
    "failure_criteria_bench": "states",
    "bench_worker_throughput": "requests",
    "bench_worker_request_stages": "elements",
    "bench_archive_readers": "rows",
    "bench_solver_data_conversion": "elements",
    "postproc_loop": "elements",
    "bench_direction_maps": "cells",
    "bench_kesth5_model_io": "n",
    "failure_eval_scaling": "elements",
    "solid_model_failure": "side",
    "bench_ply_derivation": "cells",
    "bench_element_orientations": "cells",
    "bench_element_transfer": "shells",
    "bench_nodal_import": "nodes",
    "bench_vtk_widgets": "side",
    "bench_renumber": "vertices",
    "bench_selection_rules_filter": "elements",
    "bench_result_walk": "entities",
    "bench_clear_generated_data": "side",
    "bench_solid_model_extrusion": "side",
    "bench_postproc_query": "elements",
    "bench_taper_cutoff": "cells",
    "bench_solution_load": "shells",
    "bench_sensor_measures": "cells",
    "bench_mesh_query": "side",
    "bench_draping": "side",
    "bench_solid_mesh_checks": None,  # 0 skips a part, so no size is refused at 0
    "bench_set_boundaries": "cells",
    "bench_plot_update": "size",
    "kest_fuzz_seeds": None,
    "bench_cad_intersect": "cells",
    "make_hostile_inputs": None,
    "bench_plane_section_cut": "cells",
    "bench_cache_restore": "nodes",
    "bench_solid_model_checksum": "side",
    "bench_solid_model_numbering": "side",
    "bench_surface_section_cut": None,
    "surface_section_cut": None,
    "drape_cylinder": None,
    "drape_dome": None,
    "rst_import": None,
    "model_update": None,
    "bench_model_update": "cells",
    "vexa_echo_worker": None,
    "vexa_test_client": None,
    "kelvo_rst_tool": None,
    "kest_sample": None,
}
# The test client's code 2 means an error reply of the worker.
USAGE_EXIT = {"vexa_test_client": 1}


def run(name, *args, timeout=60, cwd=None, program=None):
    result = subprocess.run([str(program or BIN / name), *args], capture_output=True, text=True,
                            timeout=timeout, stdin=subprocess.DEVNULL, cwd=cwd)
    assert result.returncode >= 0, f"{name} ended by signal {-result.returncode}"
    return result


def assert_usage_error(name, result):
    assert result.returncode == USAGE_EXIT.get(name, 2), result.stderr
    lines = result.stderr.splitlines()
    assert lines[0].startswith(f"{name}: error: "), result.stderr
    assert sum(line.startswith("error") or ": error: " in line for line in lines) == 1
    assert result.stderr.count("usage: ") == 1
    assert result.stdout == ""


@pytest.mark.parametrize("name", PROGRAMS)
def test_help_prints_the_usage_on_standard_output(name):
    for flag in ("--help", "-h"):
        result = run(name, flag)
        assert result.returncode == 0, result.stderr
        assert result.stdout.startswith(f"usage: {name}")
        assert "--help" in result.stdout
        assert result.stderr == ""


@pytest.mark.parametrize("name", PROGRAMS)
def test_unknown_option_is_a_usage_error(name):
    assert_usage_error(name, run(name, "--no-such-option"))


@pytest.mark.parametrize("name,size", [(n, s) for n, s in PROGRAMS.items() if s])
@pytest.mark.parametrize("value", ["0", "-3", "abc", "1e99"])
def test_benchmarks_refuse_bad_sizes(name, size, value):
    result = run(name, f"--{size}={value}")
    assert_usage_error(name, result)
    assert size in result.stderr


@pytest.mark.parametrize("name", ["graph_demo", "laminate_demo", "drape_cylinder", "drape_dome", "rst_import"])
def test_extra_arguments_are_usage_errors(name):
    args = ["one", "two"] if name == "laminate_demo" else ["one"]
    assert_usage_error(name, run(name, *args))


@pytest.mark.parametrize("script", SCRIPTS)
def test_scripts_answer_help_and_refuse_arguments(script):
    # Neither call installs, builds or tests anything.
    help_ = subprocess.run([str(ROOT / script), "--help"], capture_output=True, text=True,
                           timeout=30, stdin=subprocess.DEVNULL)
    assert help_.returncode == 0, help_.stderr
    assert help_.stdout.startswith("usage: ")
    bad = subprocess.run([str(ROOT / script), "--bogus"], capture_output=True, text=True,
                         timeout=30, stdin=subprocess.DEVNULL)
    assert bad.returncode == 2
    assert bad.stdout == ""
    assert len(bad.stderr.splitlines()) == 1 and "error" in bad.stderr


def test_echo_worker_without_controller_prints_usage_once():
    result = run("vexa_echo_worker")
    assert_usage_error("vexa_echo_worker", result)
    assert "controller-uri" in result.stderr.splitlines()[0]


def test_test_client_reports_a_worker_that_exits_before_hello(tmp_path):
    request = tmp_path / "request.json"
    request.write_text('{"method": "sum", "inputs": {}}')
    result = run("vexa_test_client", "--request", str(request), "--spawn", "/bin/false",
                 "--timeout", "30", timeout=20)
    assert result.returncode == 2
    assert "exited with status 1 before saying hello" in result.stderr


def test_laminate_demo_default_run(tmp_path):
    result = run("laminate_demo")
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    out = result.stdout
    assert "MPA (lengths in mm, masses in tonne, times in s, stresses in MPa)" in out
    assert "above 1.0 the ply fails" in out
    assert "mode 201 max stress, fibre direction (s11)" in out or "mode 202" in out
    assert out.count("IRF") >= 12


def document_with(tmp_path, old, new):
    text = (DATA / "t300_bsl914c.xml").read_text()
    assert old in text
    path = tmp_path / "changed.xml"
    path.write_text(text.replace(old, new))
    return path


def written(folder, name, text):
    path = folder / name
    path.write_text(text)
    return path


# (case, argument list in a fresh folder, words of the error line, words
# elsewhere on standard error)
BAD_INPUTS = [
    ("missing", lambda d: [str(d / "absent.xml")], ["absent.xml", "does not exist"], []),
    ("folder", lambda d: [str(d)], ["is a folder"], []),
    ("empty", lambda d: [str(written(d, "empty.xml", ""))], ["empty.xml", "is empty"], []),
    ("not xml", lambda d: [str(written(d, "bad.xml", "<MaterialLedger>"))], ["bad.xml"], []),
    ("value with unit text",
     lambda d: [str(document_with(d, "<Data>138000</Data>", "<Data>1.5e3 MPa</Data>"))],
     ["changed.xml"], ["T300/BSL914C", "Young's Modulus X direction", "1.5e3 MPa"]),
    ("other material", lambda d: ["--material", "AS4/3501-6", str(DATA / "t300_bsl914c.xml")],
     ["AS4/3501-6", "T300/BSL914C", "--material"], []),
    ("no strengths",
     lambda d: [str(document_with(d, 'property="pr_sl"', 'property="pr_unknown"'))],
     ["T300/BSL914C", "Stress Limits"], []),
]


@pytest.mark.parametrize("case,arguments,words,logged", BAD_INPUTS,
                         ids=[c[0] for c in BAD_INPUTS])
def test_laminate_demo_bad_inputs_exit_1_with_a_named_cause(tmp_path, case, arguments, words,
                                                            logged):
    result = run("laminate_demo", *arguments(tmp_path))
    assert result.returncode == 1, (result.stdout, result.stderr)
    errors = [line for line in result.stderr.splitlines()
              if line.startswith("laminate_demo: error: ")]
    assert len(errors) == 1, result.stderr
    for word in words:
        assert word in errors[0], result.stderr
    for word in logged:
        assert word in result.stderr


def test_laminate_demo_refuses_a_deeply_nested_document(tmp_path):
    # The names are listed through the library's guarded reader: 50,000
    # levels are refused with a message, not a stack overflow.
    levels = 50_000
    document = tmp_path / "deep.xml"
    document.write_text("<MaterialLedger>" + "<a>" * levels + "</a>" * levels + "</MaterialLedger>")
    result = run("laminate_demo", str(document))
    assert result.returncode == 1, (result.returncode, result.stderr[-500:])
    errors = [line for line in result.stderr.splitlines() if line.startswith("laminate_demo: error: ")]
    assert len(errors) == 1, result.stderr[-500:]
    assert "deep.xml" in errors[0] and "levels deep" in errors[0], errors[0]


def test_laminate_demo_finds_its_document_beside_itself_or_asks_for_one(tmp_path):
    # The default document is looked up relative to the program, never in
    # the sources: a copy of the program elsewhere has none and says so.
    copy = tmp_path / "bin" / "laminate_demo"
    copy.parent.mkdir()
    copy.write_bytes((BIN / "laminate_demo").read_bytes())
    copy.chmod(0o755)
    result = run("laminate_demo", program=copy)
    assert result.returncode == 1, result.stderr
    assert result.stderr.splitlines()[0].startswith("laminate_demo: error: the bundled t300_bsl914c.xml is not at")
    assert "laminate_demo DOCUMENT" in result.stderr
    # Named explicitly, it is read from anywhere.
    named = run("laminate_demo", str(DATA / "t300_bsl914c.xml"), program=copy)
    assert named.returncode == 0, named.stderr
    # The same values as from the bundled copy; only the path line differs.
    assert named.stdout.splitlines()[1:] == run("laminate_demo").stdout.splitlines()[1:]


@pytest.mark.parametrize("folder", [".", "./", "sample/.", "sample/../sample/"])
def test_kest_sample_writes_into_a_folder_given_with_dots(tmp_path, folder):
    result = run("kest_sample", "write", folder, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    written = tmp_path / ("sample" if "sample" in folder else "")
    for name in ("plate.kesth5", "plate_mesh.h5", "rst_stress.h5", "rst_strain.h5"):
        assert (written / name).is_file(), name
        assert str(written / name) in result.stdout.splitlines()
    # The request files name the folder's files by absolute path.
    requests = run("kest_sample", "requests", folder, "out", cwd=tmp_path)
    assert requests.returncode == 0, requests.stderr


def test_laminate_demo_reports_a_positive_compressive_strength(tmp_path):
    document = document_with(tmp_path, "<Data>-900</Data>", "<Data>900</Data>")
    result = run("laminate_demo", str(document))
    assert "laminate_demo: warning:" in result.stderr
    assert "Xc" in result.stderr or "Compressive" in result.stderr or "negative" in result.stderr
    # With a negative compressive strength Tsai-Wu has no finite value: the
    # check stops there, naming the criterion, instead of printing one.
    assert result.returncode == 1, result.stderr
    assert "Tsai-Wu 2D gives a value that is not finite" in result.stderr


# (case, arguments in a fresh folder, exit code, words of the error line)
KEST_SAMPLE_LINES = [
    ("no command", lambda d: [], 2, ["command"]),
    ("unknown command", lambda d: ["draw"], 2, ["draw"]),
    ("write without a folder", lambda d: ["write"], 2, ["one folder"]),
    ("write into a file", lambda d: ["write", str(written(d, "taken", "x"))], 1, ["taken"]),
    ("requests without OUT", lambda d: ["requests", str(d)], 2, ["SRC and OUT"]),
    ("summary of two", lambda d: ["summary", "a.h5", "b.h5"], 2, ["one result archive"]),
    ("requests without a model", lambda d: ["requests", str(d), str(d / "out")], 1,
     ["plate.kesth5", "does not exist"]),
    ("requests without a mesh",
     lambda d: ["requests", str(written(d, "plate.kesth5", "x").parent), str(d / "out")], 1,
     ["plate_mesh.h5"]),
    ("summary of a missing file", lambda d: ["summary", str(d / "absent.h5")], 1,
     ["absent.h5", "does not exist"]),
    ("summary of a text file", lambda d: ["summary", str(written(d, "r.h5", "text"))], 1,
     ["r.h5", "not a result archive"]),
]


@pytest.mark.parametrize("case,arguments,code,words", KEST_SAMPLE_LINES,
                         ids=[c[0] for c in KEST_SAMPLE_LINES])
def test_kest_sample_refuses_bad_command_lines_and_inputs(tmp_path, case, arguments, code, words):
    result = run("kest_sample", *arguments(tmp_path))
    if code == 2:
        assert_usage_error("kest_sample", result)
    assert result.returncode == code, result.stderr
    error = result.stderr.splitlines()[0]
    assert error.startswith("kest_sample: error: "), result.stderr
    for word in words:
        assert word in error, result.stderr
    assert not (tmp_path / "out").exists()
