#!/usr/bin/env bash
# Sanitizer builds beside the ordinary one: AddressSanitizer with
# UndefinedBehaviorSanitizer over everything (g++, build-asan/), and
# ThreadSanitizer over the worker and its tests (clang 14 with libomp and
# its Archer tool, build-tsan/). Runs the canaries first (each must be
# reported), then the tests; exits non-zero on any report.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

usage() {
  cat <<'EOF'
usage: scripts/sanitize.sh [options] asan|tsan|all

  asan   builds build-asan/ with g++ (-fsanitize=address,undefined) and runs
         the canaries, then the whole test suite
  tsan   builds build-tsan/ with clang 14 and libomp (-fsanitize=thread): only
         vexa_kest_worker, what it links and the worker tests; runs the
         canary, then the labels worker, worker_load, worker_tasks, worker_e2e
  all    both

options:
  --target T   also build target T (repeatable), e.g. a test executable
  -R REGEX     run only the tests whose names match REGEX (instead of the
               whole suite or the worker labels); the canaries still run
  -L LABEL     run only the tests with label LABEL (repeatable)
  -h, --help   this text

JOBS limits the parallel compile and test jobs (default: every core), e.g.
JOBS=3 scripts/sanitize.sh tsan on a shared machine.
Tests that cannot run under a sanitizer are excluded by name; the script
prints each with its reason.
Needs clang-14, libomp-14-dev and llvm-14 (scripts/install-deps --sanitizers).
Example: scripts/sanitize.sh --target mesh_tests -R Connectivity tsan
EOF
}

MODES=()
EXTRA_TARGETS=()
REGEX=""
LABELS=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --target) [[ $# -ge 2 ]] || { echo "sanitize.sh: error: --target needs a name" >&2; exit 2; }
              EXTRA_TARGETS+=("$2"); shift ;;
    -R) [[ $# -ge 2 ]] || { echo "sanitize.sh: error: -R needs a regular expression" >&2; exit 2; }
        REGEX="$2"; shift ;;
    -L) [[ $# -ge 2 ]] || { echo "sanitize.sh: error: -L needs a label" >&2; exit 2; }
        LABELS+=("$2"); shift ;;
    asan|tsan) MODES+=("$1") ;;
    all) MODES+=(asan tsan) ;;
    *) echo "sanitize.sh: error: unexpected argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
if [[ ${#MODES[@]} -eq 0 ]]; then usage >&2; exit 2; fi

JOBS="${JOBS:-$(nproc)}"
if ! [[ "$JOBS" =~ ^[1-9][0-9]*$ ]]; then
  echo "sanitize.sh: JOBS must be a positive whole number, not '$JOBS'" >&2
  exit 2
fi

scripts/install-deps --sanitizers

SUPP="$ROOT/tests/sanitizers"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export TSAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
# OpenCASCADE is built without frame pointers: the fast unwinder stops in its
# allocator, and only the slow one sees the frames lsan.supp names for the
# kernel's process-lifetime registries (in the tests and in the CAD reader
# program they start, which inherits these options).
ASAN_RUNTIME="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1:fast_unwind_on_malloc=0"
UBSAN_RUNTIME="print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp"
TSAN_RUNTIME="ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp"
# ctest's default limit is 1500 s; instrumented tests run slower.
ASAN_TIMEOUT=$((1500 * 3))
TSAN_TIMEOUT=$((1500 * 10))

SUMMARY=()
FAILED=0

# Tests a sanitizer cannot run, as "name|reason"; excluded by exact name.
ASAN_EXCLUDED=(
  "CadReads.TheReaderRunsOutOfMemoryCleanly|AddressSanitizer reserves terabytes of shadow address space, so the CAD reader program built with it sets no address-space limit and the read succeeds"
)
TSAN_EXCLUDED=()

# EXCL: ctest's arguments excluding the named tests of list $1; prints each.
exclusions() {
  local -n list=$1
  local names=() entry
  EXCL=()
  for entry in "${list[@]}"; do
    names+=("${entry%%|*}")
    echo "sanitize.sh: excluded ${entry%%|*}: ${entry#*|}"
    SUMMARY+=("excluded ${entry%%|*}: ${entry#*|}")
  done
  if [[ ${#names[@]} -gt 0 ]]; then
    EXCL=(-E "^($(IFS='|'; echo "${names[*]//./\\.}"))\$")
  fi
}

# Runs ctest in $1 with the remaining arguments; records the outcome.
run_ctest() {
  local dir=$1 what=$2
  shift 2
  if ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$JOBS" "$@"; then
    SUMMARY+=("$what: passed")
  else
    SUMMARY+=("$what: FAILED")
    FAILED=1
  fi
}

# SEL: the test selection the options ask for, or the given default.
select_tests() {
  if [[ -n "$REGEX" ]]; then
    SEL=(-R "$REGEX")
  elif [[ ${#LABELS[@]} -gt 0 ]]; then
    SEL=(-L "^($(IFS='|'; echo "${LABELS[*]}"))\$")
  else
    SEL=("$@")
  fi
}

build() {
  local dir=$1 what=$2
  shift 2
  local start=$SECONDS
  cmake --build "$dir" -j"$JOBS" "$@"
  SUMMARY+=("$what build: $((SECONDS - start)) s wall on $JOBS jobs")
}

run_asan() {
  local dir=build-asan
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    CC=gcc CXX=g++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKEST_SANITIZE_ADDRESS_UB=ON
  fi
  if [[ -n "$REGEX" || ${#LABELS[@]} -gt 0 ]] && [[ ${#EXTRA_TARGETS[@]} -gt 0 ]]; then
    build "$dir" asan --target sanitizer_canary "${EXTRA_TARGETS[@]}"
  else
    build "$dir" asan
  fi
  export ASAN_OPTIONS="$ASAN_RUNTIME"
  export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp"
  export UBSAN_OPTIONS="$UBSAN_RUNTIME"
  run_ctest "$dir" "asan canaries" -L '^sanitizer_canary$'
  # Python loads the instrumented modules into an uninstrumented
  # interpreter: the runtime is preloaded there, and the interpreter's own
  # lifetime allocations are not leaks of ours.
  local preload
  preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
  exclusions ASAN_EXCLUDED
  if [[ -n "$REGEX" || ${#LABELS[@]} -gt 0 ]]; then
    select_tests
    run_ctest "$dir" "asan tests" --timeout "$ASAN_TIMEOUT" "${SEL[@]}" -LE '^sanitizer_canary$' "${EXCL[@]}"
  else
    run_ctest "$dir" "asan tests" --timeout "$ASAN_TIMEOUT" -LE '^(sanitizer_canary|python|vtk_render)$' "${EXCL[@]}"
    # Without leak checks the fast unwinder serves.
    export LD_PRELOAD="$preload" ASAN_OPTIONS="$ASAN_RUNTIME:detect_leaks=0:fast_unwind_on_malloc=1"
    run_ctest "$dir" "asan python tests" --timeout "$ASAN_TIMEOUT" -L '^(python|vtk_render)$' "${EXCL[@]}"
    unset LD_PRELOAD
    export ASAN_OPTIONS="$ASAN_RUNTIME"
  fi
}

TSAN_TARGETS=(sanitizer_canary vexa_kest_worker vexa_echo_worker vexa_test_client kest_sample
              vexa_common_bulkdata_tests vexa_common_worker_tests vexa_common_worker_load_tests
              vexa_conversion_tests vexa_task_base_tests vexa_task_tests vexa_e2e_tests)

run_tsan() {
  local dir=build-tsan
  if ! command -v clang++-14 >/dev/null; then
    echo "sanitize.sh: clang++-14 not found: run scripts/install-deps --sanitizers" \
         "(clang-14 libomp-14-dev llvm-14)" >&2
    exit 1
  fi
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKEST_SANITIZE_THREAD=ON
  fi
  build "$dir" tsan --target "${TSAN_TARGETS[@]}" "${EXTRA_TARGETS[@]}"
  export TSAN_OPTIONS="$TSAN_RUNTIME"
  # Archer tells ThreadSanitizer about OpenMP's barriers and tasks.
  export OMP_TOOL_LIBRARIES=/usr/lib/llvm-14/lib/libarcher.so
  run_ctest "$dir" "tsan canary" -L '^sanitizer_canary$'
  select_tests -L '^(worker|worker_load|worker_tasks|worker_e2e)$'
  exclusions TSAN_EXCLUDED
  run_ctest "$dir" "tsan tests" --timeout "$TSAN_TIMEOUT" "${SEL[@]}" -LE '^sanitizer_canary$' "${EXCL[@]}"
}

for mode in "${MODES[@]}"; do
  "run_$mode"
done

echo
echo "sanitize.sh summary:"
for line in "${SUMMARY[@]}"; do echo "  $line"; done
exit $FAILED
