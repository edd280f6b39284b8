#!/usr/bin/env bash
# Screenshots of the main window at its start size (800x500) and enlarged (1280x1000): the demo
# file with three overlaid scans divided by a monitor, and the MCA scan 106 of the corpus file
# 33id_spec.dat (skipped when ../shared/corpus, or $QUARVEL_CORPUS, is absent). Each is taken on an Xvfb screen of
# the window's size.
#   tools/screenshots/main.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target main_demo -j 2 > /dev/null
demo="$root/examples/data/demo.spec"
mca="${QUARVEL_CORPUS:-$root/../shared/corpus}/spec/spec2nexus/33id_spec.dat"
for size in 800x500 1280x1000; do
  timeout 120 xvfb-run -a -s "-screen 0 ${size}x24" "$build/bin/main_demo" "$demo" --scan 6 --add 1,5 \
    --monitor Monitor --size "$size" --shot "$out/demo-overlay-$size.png"
  echo "$out/demo-overlay-$size.png"
  if [ -f "$mca" ]; then
    timeout 120 xvfb-run -a -s "-screen 0 ${size}x24" "$build/bin/main_demo" "$mca" --scan 105 --size "$size" \
      --shot "$out/mca-$size.png"
    echo "$out/mca-$size.png"
  fi
done
