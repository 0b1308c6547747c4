"""A first script against the model graph: create a modeling ply, add it to a
graph, rename it, and read a fixed-size vector.

Run from the repository root after ./run.sh or ./test.sh has built ./build:

    /usr/bin/python3 examples/python/frame_demo.py

The extension modules live in build/python (KEST_PYTHON_MODULES names
another folder). _app_core, the application's own layer, is imported first.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("KEST_PYTHON_MODULES", os.path.join(HERE, "..", "..", "build", "python")))

import _app_core as app  # noqa: E402
import _linear_algebra as la  # noqa: E402

graph = app.ModelGraph()

# A script-created entity lives in the script and, once added, in the graph:
# both hold the same object.
ply = app.ModelingPly("Ply.1")
vd = graph.add_vertex(ply)
print(f"added {ply.name} (id {ply.id}, type {int(app.ModelingPly.type_id)}) at vertex {ply.vertex(graph)}")

# A second ply is renamed to the first one's name. Its id follows the name but
# must be unique among the plies of the graph: "Ply.1" is taken, so the id
# counts on to "Ply.2".
other = app.ModelingPly("Wing")
graph.add_vertex(other)
other.update_name("Ply.1", graph)
print(f"renamed the second ply to {other.name}: id {other.id}, vertex {other.vertex(graph)}")
assert graph.entity(vd) is ply

direction = la.vector_3_of_float()
direction[0], direction[1], direction[2] = 1, -2.5, 30
print(f"a vector_3_of_float: {direction}")
