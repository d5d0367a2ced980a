#!/usr/bin/env bash
# The gallery: a picture of every screen state of every room family on the pad and the phone, and one
# index page to look at them all.
#   scripts/gallery.sh DIR [STATES]
# DIR receives <family>-<device>-<state>.png, findings.txt (what the layout check found) and index.html.
# STATES is an optional gtest filter (default: every state), e.g. 'Gallery_small_pad.*'.
# The build folder is $QVT_TEST_BUILD_DIR (default build/test, configured as the test suite does).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QVT_TEST_BUILD_DIR:-$here/build/test}"
jobs="${QVT_JOBS:-4}"
if [ $# -lt 1 ]; then
  echo "usage: scripts/gallery.sh DIR [STATES]" >&2
  exit 64
fi
out="$(mkdir -p "$1" && cd "$1" && pwd)"
filter="${2:-Gallery_*}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVT_SANITIZE=ON -DQVT_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
fi
cmake --build "$build" -j "$jobs" -t test_liveui_gallery

rm -f "$out"/*.png "$out/index.html" "$out/findings.txt"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export QVT_GALLERY_DIR="$out"
program="$build/tests/test_liveui_gallery"
[ -x "$program" ] || program="$(find "$build" -name test_liveui_gallery -type f -perm -u+x | head -1)"
# One process per family and device, as CTest runs them (at most $jobs at once).
# A narrower filter runs as one process.
suites=$("$program" --gtest_list_tests --gtest_filter="$filter" | grep -E '^[^ ]+\.$' | tr -d .)
[ "$filter" = "Gallery_*" ] || suites="selected"
# (xvfb-run is a POSIX shell script: exported bash functions do not pass it, so the step is inline.)
run_suite='f="$1.*"; [ "$filter" = "Gallery_*" ] || f="$filter"; "$program" "--gtest_filter=$f" > "$out/run-$1.log" 2>&1 || echo "$1" >> "$out/failed-suites.txt"'
export program out filter
rm -f "$out"/run-*.log "$out/failed-suites.txt"
if [ -z "${DISPLAY:-}" ]; then
  printf '%s\n' $suites | xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" xargs -P "$jobs" -I{} bash -c "$run_suite" _ {}
else
  printf '%s\n' $suites | xargs -P "$jobs" -I{} bash -c "$run_suite" _ {}
fi
cat "$out"/run-*.log > "$out/run.log" 2>/dev/null || true
status=0
[ -s "$out/failed-suites.txt" ] && status=1
# The layout check's findings, one per line, named by family, device and state.
grep -E '^[a-z-]+-(pad|phone)-[a-z0-9-]+: ' "$out/run.log" > "$out/findings.txt" || true

python3 - "$out" <<'PY'
import html, os, re, sys
out = sys.argv[1]
families = ["small", "large", "large-code", "one-to-one", "grouped", "two-teacher", "record-player"]
pics = sorted(f for f in os.listdir(out) if f.endswith(".png"))
findings = open(os.path.join(out, "findings.txt"), encoding="utf-8").read().splitlines()
by = {}
for f in pics:
    for fam in sorted(families, key=len, reverse=True):
        m = re.match(re.escape(fam) + r"-(pad|phone)-(.+)\.png$", f)
        if m:
            by.setdefault(fam, {}).setdefault(m.group(2), {})[m.group(1)] = f
            break
page = ["<!doctype html><meta charset=utf-8><title>QVTLiveUI gallery</title>",
        "<style>body{font:14px sans-serif;background:#eee}img{width:100%;border:1px solid #999}"
        "td{vertical-align:top;padding:4px;width:50%}h2{margin-top:2em}.bad{color:#b00}</style>",
        "<h1>QVTLiveUI gallery</h1><p>%d pictures, %d layout findings (findings.txt).</p>" % (len(pics), len(findings)),
        "<p>" + " · ".join('<a href="#%s">%s</a>' % (f, f) for f in families if f in by) + "</p>"]
for fam in families:
    if fam not in by:
        continue
    page.append('<h2 id="%s">%s</h2><table>' % (fam, fam))
    for state in sorted(by[fam]):
        page.append('<tr><th colspan=2 id="%s-%s">%s</th></tr><tr>' % (fam, state, html.escape(state)))
        for device in ("pad", "phone"):
            f = by[fam][state].get(device)
            name = "%s-%s-%s" % (fam, device, state)
            bad = [l for l in findings if name + ":" in l]
            cell = '<a href="%s"><img src="%s" alt="%s"></a>' % (f, f, name) if f else "(none)"
            cell += "<br><code>%s</code> %s" % (name, "".join('<div class=bad>%s</div>' % html.escape(l) for l in bad))
            page.append("<td>%s</td>" % cell)
        page.append("</tr>")
    page.append("</table>")
open(os.path.join(out, "index.html"), "w", encoding="utf-8").write("\n".join(page))
print("%s/index.html: %d pictures, %d findings" % (out, len(pics), len(findings)))
PY
exit $status
