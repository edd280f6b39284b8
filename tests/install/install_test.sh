#!/bin/sh
# Installs the build into a temporary prefix and runs the programs from there.
#   install_test.sh BUILD_DIR SOURCE_DIR [deb]   (deb: also builds the Debian package)
set -eu
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix with blank"

cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/quarvel bin/quarvel-cli bin/specsim share/quarvel/images/file.gif share/quarvel/images/arrow1.gif \
    share/applications/quarvel.desktop share/icons/hicolor/scalable/apps/quarvel.svg; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ "$(ls "$prefix/share/quarvel/images"/*.gif | wc -l)" -eq 21 ] || { echo "images missing"; exit 1; }

"$prefix/bin/quarvel" -v | tail -n 1 | grep -qx "Version:  2.7" || { echo "quarvel -v failed"; exit 1; }
"$prefix/bin/quarvel-cli" scans "$src/examples/data/demo.spec" > "$tmp/scans.txt"
grep -q "dscan" "$tmp/scans.txt" || { echo "quarvel-cli scans failed"; cat "$tmp/scans.txt"; exit 1; }

# ---- Python package (begin) ----
# Debian's python3 imports the installed package from PREFIX/lib/python3/dist-packages.
pydir="$prefix/lib/python3/dist-packages"
ls "$pydir"/quarvel/_quarvel.*.so "$pydir"/quarvel/__init__.pyi > /dev/null ||
  { echo "Python package not installed"; exit 1; }
PYTHONPATH="$pydir" /usr/bin/python3 -c 'import quarvel, sys; f = quarvel.open(sys.argv[1]); print(len(f), f[1].data.shape)' \
  "$src/examples/data/demo.spec" > "$tmp/py.txt" || { echo "import quarvel failed"; exit 1; }
grep -q "^[1-9]" "$tmp/py.txt" || { echo "quarvel.open failed"; cat "$tmp/py.txt"; exit 1; }
# ---- Python package (end) ----

# The installed program finds its images (the tool bar cannot be built without them).
if [ -n "${DISPLAY:-}" ]; then
  "$prefix/bin/quarvel" "$src/examples/data/demo.spec" > "$tmp/gui.log" 2>&1 &
  pid=$!
  sleep 3
  if ! kill -0 "$pid" 2> /dev/null; then
    echo "the installed quarvel stopped:"; cat "$tmp/gui.log"; exit 1
  fi
  kill "$pid"
  wait "$pid" 2> /dev/null || true
fi

if [ "${3:-}" = deb ]; then
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb" > "$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; exit 1; }
  deb=$(ls "$tmp/deb"/quarvel_*.deb)
  dpkg-deb -I "$deb" > "$tmp/info.txt"
  for dep in libtk8.6 libtcl8.6 blt ghostscript libhdf5; do
    grep -q "Depends:.*$dep" "$tmp/info.txt" || { echo "no dependency on $dep"; cat "$tmp/info.txt"; exit 1; }
  done
  dpkg-deb -c "$deb" | grep -q "usr/share/quarvel/images/fit.gif" || { echo "images not packed"; exit 1; }
  grep -E "Package|Version|Depends" "$tmp/info.txt"
  # ---- Python package (begin) ----
  pydeb=$(ls "$tmp/deb"/python3-quarvel_*.deb)
  dpkg-deb -I "$pydeb" | grep -q "Depends:.*python3-numpy" || { echo "python3-quarvel lacks python3-numpy"; exit 1; }
  dpkg-deb -c "$pydeb" | grep -q "usr/lib/python3/dist-packages/quarvel/_quarvel" || { echo "module not packed"; exit 1; }
  if dpkg-deb -c "$deb" | grep -q "dist-packages"; then echo "the module is in the quarvel package too"; exit 1; fi
  # ---- Python package (end) ----
fi
echo "1 passed, 0 failed"
