#!/usr/bin/env bash
# The whole test suite: installs what is missing, configures a fresh clang build with AddressSanitizer and
# UBSan, builds everything and runs every test through CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QVT_TEST_BUILD_DIR:-$here/build/test}"
jobs="${QVT_JOBS:-$(nproc)}"
# Many tests spend much of their time waiting on a server, a page or a child process: a few more
# tests than cores keep the cores busy.
test_jobs="${QVT_TEST_JOBS:-$((jobs + 2))}"

"$here/scripts/install-deps.sh"

# clang: the sanitized build at -O0 takes about a third less CPU time than with GCC (docs/build.md).
cxx="${QVT_TEST_CXX:-$(command -v clang++-14 || command -v clang++)}"
cc="${QVT_TEST_CC:-$(command -v clang-14 || command -v clang)}"

rm -rf "$build"
# Line tables only: sanitizer reports still name functions, files and lines, and the build is faster.
# The benchmarks are compiled and linked, then each replaced by a note (never run: a sanitized benchmark
# measures nothing; scripts/bench.sh builds them optimised), so one that stops building shows here
# (about a minute on two cores).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVT_SANITIZE=ON -DQVT_BUILD_BENCH=ON -DQVT_BENCH_BUILD_CHECK=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
# The web view tests need an X display: one Xvfb serves the whole run unless one is already there.
# -noreset: by default the server resets whenever its last client leaves, and a test program that
# connects during the reset finds no display.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" ctest --output-on-failure -j "$test_jobs" --timeout 600
else
  ctest --output-on-failure -j "$test_jobs" --timeout 600
fi
