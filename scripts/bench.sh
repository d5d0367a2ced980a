#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program in bench/. Each prints its own
# figures and ratios; every figure also goes into build/release/bench-summary.json
# ({name, value, unit, ratio} per figure), so runs can be compared.
# The room join also runs over a slow link (a network namespace whose loopback delays each packet by
# 25 ms, 50 ms a round trip) and reports its time in round trips. Where the machine allows no
# namespace or has no netem, that run is skipped with a message. It always runs through a user-space
# link too (bench/slow-link-proxy.js: 25 ms each way, one round trip per connection), which also
# counts each join's sequential exchanges: that count is the figure with the goal.
# QVT_JOBS sets the build's parallelism.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build/release"
out="$build/bench-out"

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVT_BUILD_TESTS=OFF
cmake --build "$build" -j "${QVT_JOBS:-$(nproc)}"
rm -rf "$out"
mkdir -p "$out"

run() {  # run NAME PROGRAM [ARGS…]: one program, its JSON report and figures kept under NAME
  local name="$1"
  shift
  QVT_BENCH_FIGURES="$out/$name.figures.jsonl" "$@" --benchmark_out="$out/$name.json" --benchmark_out_format=json
}

for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  run "$(basename "$b")" "$b" "$@"
done

# The join over a slow link. The namespace has its own loopback, so the local service the benchmark
# starts and the room talk through the delay.
slow_link_skipped() {
  echo "slow-link join: skipped: $1"
  printf '{"name":"bench_room_join/slow_link/first_join_ms","value":null,"unit":"ms","ratio":null,"skipped":"%s"}\n' \
    "$1" >"$out/bench_room_join_slow_link.figures.jsonl"
}
echo "== bench_room_join over a 50 ms round-trip link"
ns="qvt-bench-$$"
if ! command -v ip >/dev/null || ! command -v tc >/dev/null; then
  slow_link_skipped "ip and tc (iproute2) are not installed"
elif ! ip netns add "$ns" 2>/dev/null; then
  slow_link_skipped "no network namespace allowed here (ip netns add needs root)"
else
  trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
  if ! ip netns exec "$ns" ip link set lo up; then
    slow_link_skipped "the namespace's loopback cannot be brought up"
  elif ! why="$(ip netns exec "$ns" tc qdisc add dev lo root netem delay 25ms 2>&1)"; then
    slow_link_skipped "netem is not available in this kernel (tc: ${why//\"/\'})"
  else
    QVT_BENCH_RTT_MS=50 ip netns exec "$ns" env QVT_BENCH_FIGURES="$out/bench_room_join_slow_link.figures.jsonl" \
      "$build/bench/bench_room_join" \
      --benchmark_out="$out/bench_room_join_slow_link.json" --benchmark_out_format=json
  fi
  ip netns del "$ns" 2>/dev/null || true
  trap - EXIT
fi

echo "== bench_room_join over a 50 ms round-trip user-space link"
QVT_BENCH_PROXY_DELAY_MS=25 QVT_BENCH_FIGURES="$out/bench_room_join_slow_link_proxy.figures.jsonl" \
  "$build/bench/bench_room_join" --benchmark_out="$out/bench_room_join_slow_link_proxy.json" --benchmark_out_format=json

node "$here/bench/summary.js" "$out" >"$build/bench-summary.json"
echo "summary: $build/bench-summary.json"
