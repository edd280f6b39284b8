#!/usr/bin/env bash
# The composite print of the demo file (graph, scan summary and fit results on one page), in
# portrait and in landscape on A4 and Letter, written through the print dialog and rendered to PNG by Ghostscript.
#   tools/screenshots/print.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target print_demo -j 2 > /dev/null
# A HOME of its own: no user's fit defaults, and none written.
home=$(mktemp -d)
: > "$home/.dravikdefaults"
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bin/print_demo" "$root/examples/data/demo.spec" "$out"
for paper in a4 letter; do
  for page in print-$paper-portrait print-$paper-landscape; do
    gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=$paper -dFIXEDMEDIA -sDEVICE=png16m -r60 \
      -sOutputFile="$out/$page.png" "$out/$page.ps"
    echo "$out/$page.png"
  done
done
