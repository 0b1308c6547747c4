# The application's Python layer registers the graph, the entity base and
# the enumerations that every other module builds on: it comes first.
import _app_core  # noqa: F401
import _linear_algebra  # noqa: F401
import _kest_test_fixtures  # noqa: F401
