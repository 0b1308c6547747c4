"""A sampling point on the sample plate: the laminate under it, its ABD
matrix and its engineering constants.

Run from the repository root after ./run.sh or ./test.sh has built ./build:

    /usr/bin/python3 examples/python/probe_clt.py

The plate is the shared model of the tests (2 x 2 shells of carbon/epoxy
T300/BSL914C plies, 0.2 mm each), built here by the test fixtures module;
the extension modules live in build/python (KEST_PYTHON_MODULES names
another folder).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("KEST_PYTHON_MODULES", os.path.join(HERE, "..", "..", "build", "python")))

import numpy  # noqa: E402

import _app_core  # noqa: E402,F401  (registers the graph and the entity classes first)
import _kest_test_fixtures as fixtures  # noqa: E402
import _linear_algebra  # noqa: E402,F401  (element centres come back as 3-vectors)
import _probe_location as probe  # noqa: E402

# A quasi-isotropic [0/45/-45/90]s plate whose shells carry their reference
# surface in the laminate middle (offset type 1).
options = fixtures.PlateOptions()
options.ply_angles = [0.0, 45.0, -45.0, 90.0, 90.0, -45.0, 45.0, 0.0]
graph, roles = fixtures.make_probe_plate(options, offset_type=1)

# The point sits above the centre of the last shell and looks down the
# element normal; the query places it on the nearest shell first.
point = probe.SamplingPoint("Probe.1")
centre = fixtures.element_center(graph, roles["elements"][3])
point.point = (centre[0], centre[1], centre[2] + 1.0)
point.direction = (0.0, 0.0, 1.0)
graph.add_vertex(point)


def clt(query):
    return point.clt_query(graph=graph, query=query, offset_is_middle=True, consider_coupling_effect=True,
                           core_scale_factor=1.0)


layup = clt("layup")
print(f"sampling point {point.id} on element {point.element_vd(graph=graph)}, "
      f"offset angle {point.offset_angle(graph):.1f} deg")
print("plies (bottom to top):", ", ".join(f"{a:+.0f}" for a in layup["ap_angle"]))
print("modeling plies:", ", ".join(layup["mp_material"]))

numpy.set_printoptions(linewidth=140, precision=1, suppress=True)
k = clt("stiffness_matrix")["stiffness_matrix"]
print("ABD matrix (N/mm, N, N mm; rows eps_x eps_y gamma_xy kappa_x kappa_y kappa_xy):")
print(k[:6, :6])
print("transverse shear stiffness H (N/mm):")
print(k[6:, 6:])

constants = clt("laminate_properties")
print("engineering constants (MPa):", ", ".join(f"{key} {constants[key]:.4g}" for key in
                                               ("thickness", "Ex", "Ey", "Gxy", "nuxy", "Exb", "Eyb", "Gxyb", "nuxyb")))
