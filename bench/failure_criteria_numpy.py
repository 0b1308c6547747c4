#!/usr/bin/python3
"""Plane Tsai-Wu and plane Hashin written as a user would with vectorised
numpy, side by side with the project's batch path on the same seeded states.

The C++ benchmark writes the states, the lamina's strengths, its own batch
values and their cost per point (failure_criteria_bench --dump FILE); this
script evaluates the same states with numpy, checks that both give the same
values within 1e-12 relative, and prints ns per point and the ratio.

Run: python3 bench/failure_criteria_numpy.py [states] [--bin DIR]
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
except ModuleNotFoundError:
    # numpy comes from the Debian package: another python3 first on the
    # path hands over to the system interpreter.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

ROOT = pathlib.Path(__file__).resolve().parents[1]


def read_dump(path):
    with open(path, "rb") as f:
        n = int(np.frombuffer(f.read(8), dtype="<u8")[0])
        data = np.frombuffer(f.read(), dtype="<f8")
    limits, tw_xy = data[:9], data[9]
    offset = 10
    states = data[offset:offset + 6 * n].reshape(n, 6)
    offset += 6 * n
    tsai_wu = data[offset:offset + n]
    hashin = data[offset + n:offset + 2 * n]
    ns = data[offset + 2 * n:offset + 2 * n + 2]
    return limits, tw_xy, states, tsai_wu, hashin, ns


def inverse_first_root(p, q):
    """|1/x1| of p x^2 + q x - 1 = 0 as the project defines x1: 0 for a
    negative discriminant or negligible p and q, 1/q for a negligible p."""
    d = q * q + 4.0 * p
    x1 = np.zeros_like(p)
    quadratic = (d >= 0.0) & (np.abs(p) > 1e-12)
    with np.errstate(divide="ignore", invalid="ignore"):
        x1 = np.where(quadratic, (np.sqrt(np.where(quadratic, d, 0.0)) - q) / (2.0 * p), x1)
        linear = ~quadratic & (np.abs(p) < 1e-12) & (np.abs(q) > 1e-12)
        x1 = np.where(linear, 1.0 / q, x1)
        return 1.0 / x1


def tsai_wu_plane(s, limits, xy):
    xt, xc, yt, yc, sxy = limits[0], limits[1], limits[2], limits[3], limits[6]
    s1, s2, s12 = s[:, 0], s[:, 1], s[:, 3]
    f12 = xy / np.sqrt(xt * xc * yt * yc)
    q = f12 * s1 * s2 + s1 * s1 / -(xt * xc) + s2 * s2 / -(yt * yc) + s12 * s12 / (sxy * sxy)
    l = (1.0 / xt + 1.0 / xc) * s1 + (1.0 / yt + 1.0 / yc) * s2
    value = np.abs(inverse_first_root(q, l))
    return np.where((np.abs(q) > 1e-12) | (np.abs(l) > 1e-12), value, 0.0)


def hashin_plane(s, limits):
    xt, xc, yt, yc = limits[0], abs(limits[1]), limits[2], abs(limits[3])
    sxy, syz = limits[6], limits[8]
    s1, s2, s12 = s[:, 0], s[:, 1], s[:, 3]
    with np.errstate(divide="ignore", invalid="ignore"):
        fibre = np.where(s1 >= 0.0, np.sqrt(s1 * s1 / (xt * xt) + s12 * s12 / (sxy * sxy)),
                         -s1 / xc)
        tension = np.sqrt(s2 * s2 / (yt * yt) + s12 * s12 / (sxy * sxy))
        q = s12 * s12 / (sxy * sxy) + s2 * s2 / (4.0 * syz * syz)
        lin = (yc * yc / (4.0 * syz * syz) - 1.0) * s2 / yc
        compression = np.where((np.abs(q) > 1e-12) | (np.abs(lin) > 1e-12),
                               inverse_first_root(q, lin), 0.0)
        matrix = np.where(s2 >= 0.0, tension, compression)
    # The matrix mode replaces the fibre mode only where strictly larger.
    return np.where(matrix > fibre, matrix, fibre)


def best_of(runs, f):
    # Processor time of this thread, as the C++ benchmark times its batch
    # path: on a shared machine the wall clock also counts waiting for a core.
    best = float("inf")
    for _ in range(runs):
        t0 = time.thread_time()
        f()
        best = min(best, time.thread_time() - t0)
    return best


def agree(a, b):
    """Count of values that differ by more than 1e-12 relative (not-a-number
    and infinities must match exactly)."""
    finite = np.isfinite(a) & np.isfinite(b)
    scale = np.maximum(np.abs(a), np.abs(b))
    close = np.abs(a - b) <= 1e-12 * np.where(scale > 0.0, scale, 1.0)
    same_special = ~finite & ((a == b) | (np.isnan(a) & np.isnan(b)))
    return int(np.count_nonzero(~np.where(finite, close, same_special)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("states", nargs="?", type=int, default=1 << 20)
    parser.add_argument("--bin", default=os.environ.get("KEST_BIN", str(ROOT / "build" / "bin")),
                        help="directory of failure_criteria_bench")
    args = parser.parse_args()
    if not 1000 <= args.states <= 1 << 24:
        parser.error("states must lie between 1000 and 16,777,216")
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "states.bin"
        subprocess.run([str(pathlib.Path(args.bin) / "failure_criteria_bench"), "--dump",
                        str(path), str(args.states)], check=True, stdout=subprocess.DEVNULL)
        limits, xy, states, tw_ref, hashin_ref, ns = read_dump(path)
    n = len(states)
    runs = 5
    print(f"states: {n}")
    print(f"{'criterion':<12} {'numpy ns/pt':>12} {'batch ns/pt':>12} {'ratio':>8} {'differing':>10}")
    failed = False
    for name, f, reference, batch_ns in (
            ("tsai-wu 2", lambda: tsai_wu_plane(states, limits, xy), tw_ref, ns[0]),
            ("hashin 2", lambda: hashin_plane(states, limits), hashin_ref, ns[1])):
        values = f()
        t = best_of(runs, f) / n * 1e9
        differing = agree(values, reference)
        failed |= differing > 0
        print(f"{name:<12} {t:12.2f} {batch_ns:12.2f} {t / batch_ns:8.1f} {differing:10d}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
