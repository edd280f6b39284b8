#!/usr/bin/env bash
# Screenshot of the three scan viewers on the demo file's first scan: the header, the motor
# positions, and the data with the X counter and two Y counters side by side, next to the main
# window. Taken under Xvfb with `import -window root`.
#   tools/screenshots/viewers.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target viewers_demo -j 2 > /dev/null
shot="$out/viewers.png"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$1" "$2" --wait 8000 & pid=$!
  for _ in $(seq 50); do
    xwininfo -root -tree 2>/dev/null | grep -q "Data of scan\|toplevel" && break
    xwininfo -root -tree 2>/dev/null | grep -q "\"QuarVel\"" && break
    sleep 0.2
  done
  xdotool mousemove 1279 799 2>/dev/null || true
  sleep 2
  import -window root "$3"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' _ "$build/bin/viewers_demo" "$root/examples/data/demo.spec" "$shot"
echo "$shot"
