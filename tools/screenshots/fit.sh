#!/usr/bin/env bash
# Screenshot of a fit: the main window with the demo file's last scan and, beside it, the fit
# window after Estimate and Start fit; the graph shows the red fitted curve and the result box.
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
  "$build/bin/fit_demo" "$root/examples/data/demo.spec" --shot "$out/fit.png"
echo "$out/fit.png"
