#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
# JOBS limits the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  -h|--help)
    echo "usage: [JOBS=n] ./test.sh"
    echo "Installs the Debian packages (scripts/install-deps), builds into ./build"
    echo "(scripts/build) and runs every test with ctest."
    exit 0 ;;
  "") ;;
  *) echo "test.sh: error: unexpected argument '$1' (see --help)" >&2; exit 2 ;;
esac
scripts/install-deps
scripts/build
cd build
ctest --output-on-failure -j"${JOBS:-$(nproc)}"
