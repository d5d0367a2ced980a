#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and the npm modules of tools/.
# Safe to run again: it only calls apt when something is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl python3
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-system1.81-dev
  libssl-dev libcurl4-openssl-dev libspdlog-dev libfmt-dev
  libsqlite3-dev libsqlitecpp-dev libminizip-dev zlib1g-dev
  libcairo2-dev libpango1.0-dev libjpeg62-turbo-dev libpng-dev libgif-dev fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev ccache
  # The linker: lld links the sanitized test programs several times faster than ld.bfd.
  lld
  libwebkit2gtk-4.1-dev xvfb xauth
  # The window on a display (GTK 3), and the X test extension its tests send real input through.
  libgtk-3-dev libx11-dev libxtst-dev
  iproute2 libicu-dev
  # The log-upload tests check the archives that reach object storage with `unzip -t`.
  unzip
  # The offline store's local web server is checked from outside with the curl program.
  curl
  # The fuzz targets (fuzz/, -DQVT_FUZZ=ON): clang with libFuzzer.
  clang libclang-rt-14-dev
  # Recorded video: FFmpeg's libraries, and the command that makes the test media.
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  # Video frames to pictures: libyuv's SIMD rows.
  libyuv-dev
  # SOCKS5 servers the proxy tests start on loopback.
  microsocks dante-server

)
# Node.js with npm: any install that already gives both commands will do (Debian's nodejs
# and npm packages conflict with some repackaged builds).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Package lists on a fresh machine may be old or empty: refresh before installing.
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Each Node package under tools/ (one folder each) installs exactly what its lock file pins.
for lock in "$here"/tools/*/package-lock.json; do
  [ -f "$lock" ] || continue
  dir="$(dirname "$lock")"
  if [ ! -d "$dir/node_modules" ] || [ "$lock" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
done
