#!/usr/bin/env bash
# Screenshot of the scan graph with two scans' curves, a monitor, an active curve and a y2
# curve, taken under Xvfb; also writes the graph's PostScript and renders it with Ghostscript.
#   tools/screenshots/graph.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$root/build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target graph_demo -j 2 > /dev/null
xvfb-run -a -s "-screen 0 800x500x24" "$build/bin/graph_demo" --shot "$out/graph.png" --ps "$out/graph.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -sOutputFile="$out/graph-ps.png" "$out/graph.ps"
echo "$out/graph.png $out/graph-ps.png"
