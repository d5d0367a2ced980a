#!/bin/sh
# Stands in for a benchmark program of the sanitized test build, which links each one only to check
# that it builds: a sanitized benchmark measures nothing.
echo "$0: built only to check that it compiles and links; scripts/bench.sh builds the benchmarks optimised and runs them" >&2
exit 1
