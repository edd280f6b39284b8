#!/usr/bin/env bash
# Screenshots of a fit: the main window (800x500) with the demo file's last scan and, beside
# it, the fit window after Estimate and Start fit; the graph shows the red fitted curve, the
# result box and, in fit-residuals.png, the residuals on the right-hand axis. Also the main
# window enlarged twice (fit-graph-2x.png) and the printed fit-results page (fit-page.png).
#   tools/screenshots/fit.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target fit_demo -j 2 > /dev/null
# A HOME of its own: no user's fit defaults, and none written.
home=$(mktemp -d)
: > "$home/.dravikdefaults"
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a -s "-screen 0 1780x520x24" \
  "$build/bin/fit_demo" "$root/examples/data/demo.spec" --shot "$out/fit.png" --page "$out/fit-page.ps"
HOME="$home" xvfb-run -a -s "-screen 0 1780x520x24" \
  "$build/bin/fit_demo" "$root/examples/data/demo.spec" --shot "$out/fit-residuals.png" --residuals
convert "$out/fit.png" -crop 800x500+0+0 +repage -filter point -resize 200% "$out/fit-graph-2x.png"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r100 -sOutputFile="$out/fit-page.png" "$out/fit-page.ps"
printf '%s\n' "$out/fit.png" "$out/fit-residuals.png" "$out/fit-graph-2x.png" "$out/fit-page.png"
