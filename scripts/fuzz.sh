#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan) and runs each for SECONDS (default 60) from
# its seed corpus. A finding stops the run with its crash file under build/fuzz/findings/<target>/
# and exit status 1. QVT_FUZZ_JOBS sets the build's parallelism.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${QVT_FUZZ_BUILD_DIR:-$here/build/fuzz}"
jobs="${QVT_FUZZ_JOBS:-$(nproc)}"

cxx="$(command -v clang++-14 || command -v clang++ || true)"
cc="$(command -v clang-14 || command -v clang || true)"
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzz.sh: clang is missing (scripts/install-deps.sh installs clang-14)" >&2
  exit 2
fi

# Line tables only: enough for the findings' stacks, and a faster build.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVT_FUZZ=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DQVT_BUILD_TESTS=OFF -DQVT_BUILD_BENCH=OFF -DQVT_BUILD_APPS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
for corpus in "$here"/fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  binary="$build/fuzz/fuzz_$name"
  if [ ! -x "$binary" ]; then
    echo "fuzz.sh: no target for corpus $name" >&2
    failed+=("$name")
    continue
  fi
  # New inputs go to a scratch folder, so the seeds in the repository stay as they are.
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$work" "$findings"
  echo "== $name ($seconds s)"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "$corpus" >"$build/$name.log" 2>&1; then
    echo "fuzz.sh: $name found a problem; see $build/$name.log and $findings/" >&2
    tail -n 40 "$build/$name.log" >&2
    failed+=("$name")
  else
    grep -a -E "^Done [0-9]+ runs" "$build/$name.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: every target ran $seconds s without a finding"
