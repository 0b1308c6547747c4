"""Runs one share of the collected tests when KEST_TEST_SHARD is "k/n".

The command-line table starts a few hundred programs, each loading the whole
library stack; in shares, CTest runs them side by side.
"""
import os

import pytest


def pytest_collection_modifyitems(config, items):
    shard = os.environ.get("KEST_TEST_SHARD")
    if not shard:
        return
    try:
        index, count = (int(part) for part in shard.split("/"))
    except ValueError:
        raise pytest.UsageError(f"KEST_TEST_SHARD must be k/n, not {shard!r}")
    if count < 1 or not 0 <= index < count:
        raise pytest.UsageError(f"KEST_TEST_SHARD must be k/n with 0 <= k < n, not {shard!r}")
    kept = items[index::count]
    config.hook.pytest_deselected(
        items=[item for position, item in enumerate(items) if position % count != index])
    items[:] = kept
