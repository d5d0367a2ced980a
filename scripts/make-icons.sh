#!/usr/bin/env bash
# Redraws the library's icon artwork (resources/images/*@2x.png and names.txt) from scripts/make-icons.cpp.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O1 -Wall -Wextra -Werror "$here/scripts/make-icons.cpp" -o "$work/make-icons" \
    $(pkg-config --cflags --libs cairo)
mkdir -p "$here/resources/images"
"$work/make-icons" "$here/resources/images"
