#!/usr/bin/env bash
# Two screenshots of the main window following a running SPEC version, a few seconds apart in
# the middle of a scan: specsim publishes a version under a name of its own, quarvel -s NAME
# follows it on an Xvfb screen, and ImageMagick's import takes the pictures. The second shows
# more points of the same scan over the same fixed X range.
#   tools/screenshots/live.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail

# On the Xvfb display (the script runs itself there): everything started here is stopped here,
# by its process id.
if [ "${1:-}" = --on-display ]; then
  build=$2 out=$3 name=$4
  "$build/bin/specsim" "$name" --kind peak --points 60 --interval 150 --pause 1000 --seed 7 \
    --plotlist 4,5 --quiet &
  sim=$!
  # Until the first scan has begun the version publishes no point count, and the application
  # would rightly say so in a box ("Empty counters list ...").
  sleep 1
  "$build/bin/quarvel" -s "$name" > /dev/null &
  app=$!
  trap 'kill "$app" 2> /dev/null; kill "$sim" 2> /dev/null; wait' EXIT
  # Without a window manager the window lands anywhere: put it in the corner, at the size the
  # application gives itself (the screen is that size), which is what a user first sees.
  win=$(timeout 30 xdotool search --sync --name '^QuarVel$' | head -1)
  xdotool windowmove "$win" 0 0
  # The first scan begins at once; wait for the second so the window has settled, then take
  # one picture a third of the way in and one three seconds later.
  sleep 12.5
  import -window root "$out/live-1.png"
  sleep 3
  import -window root "$out/live-2.png"
  exit 0
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cmake --build "$build" --target quarvel specsim -j 2 > /dev/null
timeout 120 xvfb-run -a -s "-screen 0 800x500x24" "$0" --on-display "$build" "$out" "shot$$"
echo "$out/live-1.png"
echo "$out/live-2.png"
