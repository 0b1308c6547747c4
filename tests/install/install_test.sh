#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, builds a small outside
# project against it through find_package(kest) and runs it and an
# installed program. Offline; the prefix is removed afterwards.
#   install_test.sh <build dir> <source dir>
set -euo pipefail
build="$1"
source="$2"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/kest_install.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" > "$tmp/install.log"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$source/tests/install/outside" -B "$tmp/build" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$tmp/prefix" > "$tmp/configure.log"
cmake --build "$tmp/build" > "$tmp/build.log"
read_back="$("$tmp/build/outside" "$source/examples/data/t300_bsl914c.xml")"
echo "$read_back"
[[ "$read_back" == "1 material(s); T300/BSL914C E1 138000 MPa" ]]
"$tmp/prefix/bin/graph_demo" > "$tmp/demo.out"
"$tmp/prefix/bin/laminate_demo" --help > "$tmp/help.out"
# The bundled material document is installed beside the programs.
"$tmp/prefix/bin/laminate_demo" > "$tmp/laminate.out"
echo "installed programs run"
