#!/usr/bin/env bash
# Screenshots of the main window at 800x500 and enlarged (1280x1000) after a user's steps: an MCA
# scan reached from a counter scan, the channel axis chosen again after a counter X, six
# overlaid curves (the legend beside the plot), a second file opened with the Counters tab
# shown, and a long-command corpus file (skipped when ../shared/corpus, or $QUARVEL_CORPUS, is
# absent); plus File > Export's PNG at 1600x1000 of the overlaid curves.
#   tools/screenshots/panels.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target main_demo -j 2 > /dev/null
demo="$root/examples/data/demo.spec"
corpus="${QUARVEL_CORPUS:-$root/../shared/corpus}/spec/spec2nexus"
second="$out/second.spec"
cp "$demo" "$second"
shot() {  # NAME SIZE FILE [main_demo options...]
  local name=$1 size=$2 file=$3
  shift 3
  timeout 120 xvfb-run -a -s "-screen 0 ${size}x24" "$build/bin/main_demo" "$file" --size "$size" "$@" \
    --shot "$out/$name-$size.png"
  echo "$out/$name-$size.png"
}
for size in 800x500 1280x1000; do
  shot mca-from-counter-scan "$size" "$demo" --scan 6 --prev 2
  shot mca-channel-again "$size" "$demo" --scan 6 --prev 2 --x Theta --x Channel
  shot six-curves "$size" "$demo" --scan 6 --add 1,2,3,4,6
  shot second-file "$size" "$demo" --counters 1 --open "$second"
  if [ -f "$corpus/issue109_data.txt" ]; then
    shot long-commands "$size" "$corpus/issue109_data.txt"
  fi
done
timeout 120 xvfb-run -a -s "-screen 0 800x500x24" "$build/bin/main_demo" "$demo" --scan 6 --add 1,2,3,4,6 \
  --export "1600x1000:$out/export-1600x1000.png"
echo "$out/export-1600x1000.png"
