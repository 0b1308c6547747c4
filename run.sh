#!/usr/bin/env bash
# Installs the dependencies, builds, then sends the worker its three requests
# over the bundled sample and prints what each result holds; then the demos.
# JOBS limits the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  -h|--help)
    echo "usage: [JOBS=n] ./run.sh"
    echo "Installs the Debian packages (scripts/install-deps), builds into ./build"
    echo "(scripts/build), writes the request files of the bundled sample"
    echo "(examples/data/kest_sample) into build/run, and for each one starts"
    echo "build/bin/vexa_kest_worker through build/bin/vexa_test_client over ZeroMQ,"
    echo "keeps its result as build/run/result_<method>.h5 and prints its summary."
    echo "The worker's log is build/run/vexa_kest_worker.log. Then runs the demos"
    echo "build/bin/graph_demo, build/bin/laminate_demo, build/bin/model_update and"
    echo "build/bin/surface_section_cut."
    exit 0 ;;
  "") ;;
  *) echo "run.sh: error: unexpected argument '$1' (see --help)" >&2; exit 2 ;;
esac
scripts/install-deps
scripts/build

bin="$PWD/build/bin"
run="$PWD/build/run"
rm -rf "$run"
mkdir -p "$run"
"$bin/kest_sample" requests examples/data/kest_sample "$run" >/dev/null
cd "$run"
# Each request starts its own worker, which writes vexa_kest_worker.log
# afresh in this folder; the runs' logs are collected into that one file.
: >worker_runs.log
for method in kest_composite_failure kest_stress kest_strain; do
  echo "== $method"
  status=0
  # The worker logs to the console as well: that goes to client_<method>.txt
  # with the client's own listing of the result datasets.
  "$bin/vexa_test_client" --spawn "$bin/vexa_kest_worker" --request "request_$method.json" \
    --out "result_$method.h5" >"client_$method.txt" 2>&1 || status=$?
  cat vexa_kest_worker.log >>worker_runs.log
  if [[ $status -ne 0 ]]; then
    echo "run.sh: error: $method failed (exit $status); see $run/client_$method.txt" >&2
    grep -E '^(error|timeout)' "client_$method.txt" >&2 || true
    exit 1
  fi
  "$bin/kest_sample" summary "result_$method.h5"
done
mv worker_runs.log vexa_kest_worker.log

# The stress task answers "kest_strain" as well; the nodal-deformation strain
# task is reached by no request. h5diff compares every dataset's values.
if h5diff -q result_kest_stress.h5 result_kest_strain.h5; then
  echo "kest_strain is answered by the stress task: its datasets equal those of kest_stress."
else
  echo "run.sh: error: the kest_strain datasets differ from those of kest_stress" >&2
  exit 1
fi
echo "Results: $run/result_*.h5; worker log: $run/vexa_kest_worker.log"

# The quick demos of the model graph, the laminate failure check, the
# model update and a surface section cut.
for demo in graph_demo laminate_demo model_update surface_section_cut; do
  echo
  echo "== $demo"
  "$bin/$demo"
done
