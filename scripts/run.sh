#!/usr/bin/env bash
# Installs what is needed, builds the release configuration (QVT_JOBS sets the build's parallelism) and
# runs the demo host.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build/release"

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVT_BUILD_TESTS=OFF
cmake --build "$build" -j "${QVT_JOBS:-$(nproc)}"
if [ -x "$build/apps/qvt-demo/qvt-demo" ]; then
  # Without a display the web engine starts a virtual one of its own for the courseware pages.
  exec "$build/apps/qvt-demo/qvt-demo" "$@"
fi
echo "Built $build/src/libQVTLiveUI.so; no demo host yet."
