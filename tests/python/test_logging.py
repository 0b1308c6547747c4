"""The library's log records reach Python's logging under the logger "kest"
with their levels, from the script's thread, from threads of the library and
from OpenMP loops, and a script silences them as it silences any logger."""

import logging
import os
import subprocess
import sys
import textwrap
import time

import _kest_test_fixtures as fixtures

TRACE = 5


def kest_records(caplog, prefix):
    return [(r.name, r.levelno, r.getMessage()) for r in caplog.records
            if r.getMessage().startswith(prefix)]


def wait_for(caplog, prefix, count):
    """Records of other threads are handed over once the script's thread is
    back in the interpreter; give it a moment."""
    deadline = time.monotonic() + 10
    while len(kest_records(caplog, prefix)) < count and time.monotonic() < deadline:
        time.sleep(0.01)
    return kest_records(caplog, prefix)


def test_levels_are_mapped(caplog):
    caplog.set_level(1, logger="kest")
    fixtures.log_at_every_level("mapped")
    assert kest_records(caplog, "") == [
        ("kest", TRACE, "trace mapped"),
        ("kest", logging.DEBUG, "debug mapped"),
        ("kest", logging.INFO, "info mapped"),
        ("kest", logging.WARNING, "warning mapped"),
        ("kest", logging.ERROR, "error mapped"),
        ("kest", logging.CRITICAL, "fatal mapped"),
    ]


def test_records_of_other_threads_arrive_without_blocking(caplog):
    # The script's thread keeps the GIL while the library's threads log:
    # waiting for the GIL there would never end.
    caplog.set_level(logging.WARNING, logger="kest")
    fixtures.log_from_threads("thread", 4)
    fixtures.log_in_parallel_loop("loop", 64)
    threads = wait_for(caplog, "thread", 4)
    loop = wait_for(caplog, "loop", 64)
    assert sorted(m for _, _, m in threads) == [f"thread {k}" for k in range(4)]
    assert sorted(m for _, _, m in loop) == sorted(f"loop {k}" for k in range(64))
    assert {(name, level) for name, level, _ in threads + loop} == {("kest", logging.WARNING)}


SCRIPT = """
import logging, time
import _app_core, _kest_test_fixtures as fixtures
{setup}
fixtures.log_at_every_level("plain")
fixtures.log_in_parallel_loop("loop", 8)
time.sleep(0.2)
"""


def run_script(setup):
    code = textwrap.dedent(SCRIPT.format(setup=setup))
    return subprocess.run([sys.executable, "-c", code], env=os.environ, capture_output=True, text=True,
                          timeout=60)


def test_nothing_reaches_standard_output_and_a_script_can_silence_the_records():
    # Without any set-up Python's last-resort handler prints warnings and
    # above to standard error; nothing goes to standard output.
    plain = run_script("")
    assert plain.returncode == 0, plain.stderr
    assert plain.stdout == ""
    lines = plain.stderr.splitlines()
    assert lines[:3] == ["warning plain", "error plain", "fatal plain"]
    assert sorted(lines[3:]) == sorted(f"loop {k}" for k in range(8))
    # A configured logging shows every level it is asked for.
    verbose = run_script('logging.basicConfig(level=logging.DEBUG, format="%(name)s %(levelname)s %(message)s")')
    assert verbose.returncode == 0, verbose.stderr
    assert "kest DEBUG debug plain" in verbose.stderr.splitlines()
    assert "kest INFO info plain" in verbose.stderr.splitlines()
    # Silenced through logging alone.
    silent = run_script('logging.getLogger("kest").setLevel(logging.CRITICAL + 1)')
    assert silent.returncode == 0, silent.stderr
    assert (silent.stdout, silent.stderr) == ("", "")
