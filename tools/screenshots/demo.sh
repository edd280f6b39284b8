#!/usr/bin/env bash
# Screenshot of the program with the demo file open: the browser lists its scans with the last
# one selected, the graph shows the first counter against the last, the statistics panel is
# filled. Starts the program under its own Xvfb, waits for the window, takes the screen with
# `import -window root` and cuts the main window out of it.
#   tools/screenshots/demo.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target quarvel -j 2 > /dev/null
shot="$out/demo.png"
xvfb-run -a -s "-screen 0 1300x1000x24" bash -c '
  "$1" "$2" & pid=$!
  for _ in $(seq 50); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"QuarVel\"" && break
    sleep 0.2
  done
  # Away from the window, so no line shows the pointer-over colour.
  xdotool mousemove 0 0 2>/dev/null || true
  sleep 1.5
  import -window root "$3"
  # The window without a window manager stays where the start-up message was: cut it out.
  geo=$(xwininfo -name QuarVel | awk "/Absolute upper-left X/{x=\$NF} /Absolute upper-left Y/{y=\$NF}
        /Width:/{w=\$NF} /Height:/{h=\$NF} END{print w\"x\"h\"+\"x\"+\"y}")
  convert "$3" -crop "$geo" +repage "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$build/bin/quarvel" "$root/examples/data/demo.spec" "$shot"
echo "$shot"
