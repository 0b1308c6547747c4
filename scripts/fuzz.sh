#!/usr/bin/env bash
# Fuzzes the readers of outside data with libFuzzer: builds build-fuzz/ with
# clang 14, writes the seed corpora with the project's writers, runs each
# target for a while and reports what it found, each finding triaged by its
# top frames (ours, or inside a Debian library).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-fuzz

TARGETS=(model_file model_file_bytes material_document worker_request archive_readers
         archive_bytes draping_text draping_solver result_file result_file_bytes nodal_listing
         nodal_listing_pair mesh_mapping solid_model_cache model_file_resave
         task_inputs cad_file)
# Targets that take raw bytes run in fork mode and carry on after a crash.
BYTE_TARGETS=" model_file_bytes archive_bytes draping_text draping_solver material_document result_file_bytes nodal_listing nodal_listing_pair cad_file "

usage() {
  cat <<EOF
usage: scripts/fuzz.sh [--time S] [--jobs N] [--self-test] [target...]

Runs each target (default: all) for S seconds (default 120), up to N targets
side by side (default 1), with a corpus kept in build-fuzz/corpus/<target>
and findings in build-fuzz/artifacts/<target>/. Prints per target execs/s,
coverage, corpus size and findings; exits 1 on any finding in our code.
--self-test fuzzes a planted out-of-bounds read, which must be found and
triaged as ours within seconds.

targets: ${TARGETS[*]}
JOBS limits the parallel compile jobs (default: every core).
Needs clang-14, libclang-rt-14-dev and llvm-14 (scripts/install-deps --sanitizers).
EOF
}

TIME=120
PARALLEL=1
SELF_TEST=0
CHOSEN=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --time) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: error: --time needs seconds" >&2; exit 2; }
            TIME=$2; shift ;;
    --jobs) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: error: --jobs needs a count" >&2; exit 2; }
            PARALLEL=$2; shift ;;
    --self-test) SELF_TEST=1 ;;
    -*) echo "fuzz.sh: error: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    *) if [[ " ${TARGETS[*]} " != *" $1 "* ]]; then
         echo "fuzz.sh: error: unknown target '$1'" >&2
         echo "usage: scripts/fuzz.sh [--time S] [--jobs N] [--self-test] [target...]; targets: ${TARGETS[*]}" >&2
         exit 2
       fi
       CHOSEN+=("$1") ;;
  esac
  shift
done
[[ ${#CHOSEN[@]} -gt 0 ]] || CHOSEN=("${TARGETS[@]}")

JOBS="${JOBS:-$(nproc)}"
scripts/install-deps --sanitizers
if ! command -v clang++-14 >/dev/null || ! command -v /usr/lib/llvm-14/bin/llvm-symbolizer >/dev/null; then
  echo "fuzz.sh: clang++-14 or llvm-symbolizer missing: install clang-14, libclang-rt-14-dev and" \
       "llvm-14 (scripts/install-deps --sanitizers)" >&2
  exit 1
fi
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
# The targets' scratch files, and those a crashing input leaves behind, stay
# in the build folder and are cleared with each run.
rm -rf "$BUILD/tmp"
mkdir -p "$BUILD/tmp"
export TMPDIR=$BUILD/tmp
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/tests/sanitizers/ubsan.supp"

if [[ ! -f $BUILD/CMakeCache.txt ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKEST_FUZZ=ON
fi

# Prints "ours", or "library <package> <version>" for a crash whose top
# frames lie in a Debian library, from the report of replaying $2 with $1.
triage() {
  local binary=$1 input=$2 report frames file package hash
  # An input already triaged by hand is listed, with its frames, in the
  # known defects; the top frames alone can name our caller of the library.
  hash=$(sha256sum <"$input" | cut -d' ' -f1)
  if grep -q "$hash" "$ROOT/tests/fuzz/KNOWN_LIBRARY_DEFECTS.md"; then
    echo "library (listed in tests/fuzz/KNOWN_LIBRARY_DEFECTS.md)"
    return
  fi
  report=$("$binary" -runs=1 -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb=1024 "$input" 2>&1 || true)
  if ! grep -qE 'ERROR: |runtime error:|deadly signal|timeout after|out-of-memory|malloc\(' <<<"$report"; then
    echo "replays clean"
    return
  fi
  # The first frames below the sanitizer and fuzzer runtimes.
  # The allocation and string functions the sanitizer intercepts sit in the
  # fuzz program itself: they are no frame of ours.
  frames=$(grep -E '^ +#[0-9]+ ' <<<"$report" \
           | grep -vE 'compiler-rt|libFuzzer|/llvm-14/|in __(asan|ubsan|sanitizer|interceptor)|in fuzzer::' \
           | grep -vE ' in (malloc|calloc|realloc|free|posix_memalign|aligned_alloc|operator new|operator delete|mem(set|cpy|move|cmp)|str[a-z]*) ' \
           | head -n 4 || true)
  # A timeout's stack starts in libc's unnamed signal trampoline, which
  # called the fuzzer's alarm handler: the code that ran long lies below it.
  if grep -q 'timeout after' <<<"$report"; then
    frames=$(grep -vE '^ +#[0-9]+ 0x[0-9a-f]+ +\([^ ]*/libc\.so\.6\+0x[0-9a-f]+\)' <<<"$frames" || true)
  fi
  frames=$(head -n 3 <<<"$frames")
  if grep -qE "$ROOT/[^ ]*:[0-9]+" <<<"$frames"; then
    echo "ours"
  else
    file=$(grep -oE '\((/[^+)]+\.so[^+)]*)' <<<"$frames" | head -n 1 | tr -d '(' || true)
    # dpkg names merged-/usr files by their /usr path.
    package=""
    for candidate in "$file" "/usr$file" "$(readlink -f "$file" 2>/dev/null)"; do
      [[ -n "$file" && -n "$candidate" ]] || continue
      package=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
      [[ -z "$package" ]] || break
    done
    if [[ -n "$package" ]]; then
      echo "library $package $(dpkg-query -W -f='${Version}' "$package")"
    else
      echo "ours"  # no frame names a library: treat as ours until shown otherwise
    fi
  fi
  grep -E 'ERROR: |runtime error:|SUMMARY:' <<<"$report" | head -n 2 | sed 's/^/      /'
  sed 's/^/      /' <<<"$frames"
}

# One target run; writes its result line to $BUILD/results/<target>.
run_target() {
  local target=$1 binary=$2 seconds=$3
  local corpus=$BUILD/corpus/$target artifacts=$BUILD/artifacts/$target log=$BUILD/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$BUILD/logs" "$BUILD/results"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb=1024
              -artifact_prefix="$artifacts/" -print_final_stats=1)
  [[ -f $ROOT/tests/fuzz/dict/$target.dict ]] && args+=(-dict="$ROOT/tests/fuzz/dict/$target.dict")
  [[ " $BYTE_TARGETS " == *" $target "* ]] && args+=(-fork=1 -ignore_crashes=1)
  local seeds=()
  [[ -d $BUILD/seeds/$target ]] && seeds+=("$BUILD/seeds/$target")
  # Hostile inputs kept with the tests, and the committed regressions.
  [[ -d $ROOT/tests/data/hostile/$target ]] && seeds+=("$ROOT/tests/data/hostile/$target")
  [[ -d $ROOT/tests/fuzz/regressions/$target ]] && seeds+=("$ROOT/tests/fuzz/regressions/$target")
  (cd "$BUILD" && "$binary" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1) || true
  local execs cov corpus_size
  execs=$(grep -oE 'exec/s:? [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+$' || true)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+' || echo 0)
  corpus_size=$(find "$corpus" -type f | wc -l)
  printf '%s %s %s %s\n' "${execs:-0}" "${cov:-0}" "$corpus_size" \
    "$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)" \
    >"$BUILD/results/$target"
}

if [[ $SELF_TEST -eq 1 ]]; then
  cmake --build "$BUILD" -j"$JOBS" --target fuzz_self_test
  rm -rf "$BUILD/corpus/self_test" "$BUILD/artifacts/self_test" "$BUILD/seeds/self_test"
  mkdir -p "$BUILD/seeds/self_test"
  printf 'KESx' >"$BUILD/seeds/self_test/seed"
  start=$SECONDS
  run_target self_test "$BUILD/bin/fuzz_self_test" 60
  found=$(find "$BUILD/artifacts/self_test" -type f -name 'crash-*' | head -n 1)
  if [[ -z "$found" ]]; then
    echo "fuzz.sh self-test: FAILED: the planted read was not found in 60 s" >&2
    exit 1
  fi
  verdict=$(triage "$BUILD/bin/fuzz_self_test" "$found")
  echo "fuzz.sh self-test: found after $((SECONDS - start)) s: $found"
  echo "  triage: $verdict"
  if [[ $(head -n 1 <<<"$verdict") != ours ]]; then
    echo "fuzz.sh self-test: FAILED: the planted read was not triaged as ours" >&2
    exit 1
  fi
  echo "fuzz.sh self-test: passed"
  exit 0
fi

build_targets=(kest_fuzz_seeds)
for t in "${CHOSEN[@]}"; do build_targets+=("fuzz_$t"); done
start=$SECONDS
cmake --build "$BUILD" -j"$JOBS" --target "${build_targets[@]}"
echo "fuzz.sh: build took $((SECONDS - start)) s wall on $JOBS jobs"
# The seed writer checks no leaks: the writers it calls are checked by the
# test suite (scripts/sanitize.sh asan). OpenCASCADE keeps process-lifetime
# registries that only the slow unwinder can match against lsan.supp (the
# library has no frame pointers), which made this step 8 times longer.
(cd "$BUILD" && ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" bin/kest_fuzz_seeds seeds)

running=0
for t in "${CHOSEN[@]}"; do
  echo "fuzz.sh: fuzzing $t for $TIME s"
  run_target "$t" "$BUILD/bin/fuzz_$t" "$TIME" &
  running=$((running + 1))
  if [[ $running -ge $PARALLEL ]]; then wait -n || true; running=$((running - 1)); fi
done
wait || true

echo
printf '%-20s %10s %10s %8s %9s\n' target execs/s coverage corpus findings
ours=0
for t in "${CHOSEN[@]}"; do
  read -r execs cov corpus_size findings <"$BUILD/results/$t"
  printf '%-20s %10s %10s %8s %9s\n' "$t" "$execs" "$cov" "$corpus_size" "$findings"
done
for t in "${CHOSEN[@]}"; do
  while IFS= read -r artifact; do
    [[ -n "$artifact" ]] || continue
    verdict=$(triage "$BUILD/bin/fuzz_$t" "$artifact")
    echo "finding $t $(basename "$artifact"): $verdict"
    [[ $(head -n 1 <<<"$verdict") == ours ]] && ours=$((ours + 1))
  done < <(find "$BUILD/artifacts/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
done
if [[ $ours -gt 0 ]]; then
  echo "fuzz.sh: $ours finding(s) in our code: minimise each (-minimize_crash=1), commit it to" \
       "tests/fuzz/regressions/<target>/ and fix the owner" >&2
  exit 1
fi
echo "fuzz.sh: no finding in our code"
