#!/usr/bin/env bash
# Installs the dependencies, builds, then runs the examples on their bundled data.
# JOBS limits the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  -h|--help)
    echo "usage: [JOBS=n] ./run.sh"
    echo "Installs the Debian packages (scripts/install-deps), builds into ./build"
    echo "(scripts/build), then runs build/bin/graph_demo, build/bin/laminate_demo and"
    echo "build/bin/model_update."
    exit 0 ;;
  "") ;;
  *) echo "run.sh: error: unexpected argument '$1' (see --help)" >&2; exit 2 ;;
esac
scripts/install-deps
scripts/build
build/bin/graph_demo
echo
build/bin/laminate_demo
echo
build/bin/model_update
