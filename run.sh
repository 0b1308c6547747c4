#!/usr/bin/env bash
# Installs the dependencies, builds, then runs the example on its bundled data.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
scripts/build
build/bin/graph_demo
echo
build/bin/laminate_demo
