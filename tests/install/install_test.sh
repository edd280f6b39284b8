#!/bin/sh
# Installs the build into a temporary prefix and runs the programs from there; checks the
# desktop files with their own validators.
#   install_test.sh BUILD_DIR SOURCE_DIR [deb]   (deb: also builds the Debian package into
#   BUILD_DIR/package-test and checks it with lintian)
set -eu
build=$1
src=$2
mode=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix with blank"
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/quarvel bin/quarvel-cli bin/specsim share/quarvel/images/file.gif share/quarvel/images/arrow1.gif \
    share/applications/quarvel.desktop share/icons/hicolor/scalable/apps/quarvel.svg \
    share/man/man1/quarvel.1.gz share/man/man1/quarvel-cli.1.gz share/man/man1/specsim.1.gz \
    share/quarvel/examples/data/demo.spec share/quarvel/examples/data/two_peaks.xy \
    share/quarvel/examples/theories/gaussians.theory share/mime/packages/quarvel.xml \
    share/metainfo/quarvel.metainfo.xml share/doc/quarvel/copyright share/doc/quarvel/changelog.gz; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(ls "$prefix/share/quarvel/images"/*.gif | wc -l)" -eq 21 ] || fail "images missing"

# One version and date everywhere: the programs, the manual pages, the metadata.
version=$(sed -n 's/^inline constexpr std::string_view versionText = "\(.*\)";/\1/p' "$build/generated/quarvel/version.hpp")
date=$(sed -n 's/^inline constexpr std::string_view releaseDate = "\(.*\)";/\1/p' "$build/generated/quarvel/version.hpp")
[ -n "$version" ] && [ -n "$date" ] || fail "no version or date in version.hpp"
"$prefix/bin/quarvel" -v | tail -n 1 | grep -qx "Version:  $version" || fail "quarvel -v failed"
"$prefix/bin/quarvel" --version | grep -qx "Released: $date" || fail "quarvel --version has no date"
for p in quarvel-cli specsim; do
  [ "$("$prefix/bin/$p" --version)" = "$p $version ($date)" ] || fail "$p --version: $("$prefix/bin/$p" --version)"
done
grep -q "release version=\"$version\" date=\"$date\"" "$prefix/share/metainfo/quarvel.metainfo.xml" ||
  fail "AppStream release is not $version of $date"
"$prefix/bin/quarvel-cli" scans "$src/examples/data/demo.spec" > "$tmp/scans.txt"
grep -q "dscan" "$tmp/scans.txt" || { echo "quarvel-cli scans failed"; cat "$tmp/scans.txt"; exit 1; }
# The installed examples are the README's: a fit of the example curve with the example theory.
"$prefix/bin/quarvel-cli" fit --xy "$prefix/share/quarvel/examples/data/two_peaks.xy" \
  --theory-file "$prefix/share/quarvel/examples/theories/gaussians.theory" > "$tmp/fit.txt" ||
  { cat "$tmp/fit.txt"; fail "the installed examples do not fit"; }

# The manual pages: made from the programs' help, quarvel-cli's with each command's own help.
for p in quarvel quarvel-cli specsim; do
  MANWIDTH=100 man -l "$prefix/share/man/man1/$p.1.gz" > "$tmp/$p.man" 2> "$tmp/$p.manerr" || fail "man $p failed"
  [ ! -s "$tmp/$p.manerr" ] || { cat "$tmp/$p.manerr"; fail "man $p: warnings"; }
  grep -q "$version" "$tmp/$p.man" || fail "the manual page of $p has no version $version"
done
for text in "--inputfile=FILE" "/usr/share/quarvel/examples/data/demo.spec"; do
  grep -q -e "$text" "$tmp/quarvel.man" || fail "the manual page of quarvel lacks $text"
done
for cmd in extract fit scans shm stats; do
  grep -q "^   $cmd\$" "$tmp/quarvel-cli.man" || fail "the manual page of quarvel-cli lacks the command $cmd"
done
grep -q -e "--theory-file" "$tmp/quarvel-cli.man" || fail "the manual page of quarvel-cli lacks fit's options"
grep -q -e "--cleanup NAME" "$tmp/specsim.man" || fail "the manual page of specsim lacks its options"

# The desktop entry and the software centres' metadata, by their own validators.
desktop-file-validate "$prefix/share/applications/quarvel.desktop" || fail "desktop entry not valid"
appstream-util validate-relax --nonet "$prefix/share/metainfo/quarvel.metainfo.xml" ||
  fail "AppStream metadata not valid"
# SPEC files are known by their first line, whatever their name, and by the .spec extension
# when the content says nothing else; an RPM spec file stays one.
mime="$tmp/xdg/mime"
mkdir -p "$mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$prefix/share/mime/packages/quarvel.xml" "$mime/packages/"
update-mime-database "$mime" > /dev/null 2>&1 || fail "update-mime-database refused the MIME type"
printf '#S 1  ascan  th 0 1  2 1\n#N 2\n#L th  det\n0 1\n' > "$tmp/scan-without-extension"
cp "$src/examples/data/demo.spec" "$tmp/demo.dat"
printf 'Name: foo\nVersion: 1\n' > "$tmp/foo.spec"
for case in "scan-without-extension text/x-spec-data" "demo.dat text/x-spec-data" "foo.spec text/x-rpm-spec"; do
  set -- $case
  type=$(XDG_DATA_HOME="$tmp/xdg" XDG_DATA_DIRS="$tmp/xdg" gio info -a standard::content-type "$tmp/$1" |
    sed -n 's/.*content-type: //p')
  [ "$type" = "$2" ] || fail "$1 is taken for $type, not $2"
done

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

if [ "$mode" = deb ]; then
  out="$build/package-test"
  rm -rf "$out"
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" > "$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; exit 1; }
  deb=$(ls "$out"/quarvel_*.deb)
  dpkg-deb -I "$deb" > "$tmp/info.txt"
  for dep in libtk8.6 libtcl8.6 tk8.6-blt2.5 ghostscript libhdf5 libcerf; do
    grep -q "Depends:.*$dep" "$tmp/info.txt" || { echo "no dependency on $dep"; cat "$tmp/info.txt"; exit 1; }
  done
  grep -qx " *Version: $version" "$tmp/info.txt" || fail "the package's version is not $version"
  grep -q "Maintainer: .*@" "$tmp/info.txt" || fail "no maintainer"
  ! grep -q "localhost" "$tmp/info.txt" || fail "a maintainer at localhost"
  dpkg-deb -c "$deb" > "$tmp/contents.txt"
  for f in usr/share/quarvel/images/fit.gif usr/share/man/man1/quarvel.1.gz usr/share/man/man1/quarvel-cli.1.gz \
      usr/share/man/man1/specsim.1.gz usr/share/quarvel/examples/data/demo.spec \
      usr/share/quarvel/examples/theories/gaussians.theory usr/share/mime/packages/quarvel.xml \
      usr/share/metainfo/quarvel.metainfo.xml usr/share/doc/quarvel/copyright; do
    grep -q " \./$f\$" "$tmp/contents.txt" || fail "not packed: $f"
  done
  # lintian's errors and warnings fail the test, but for these, which a package built by CPack
  # outside a Debian source tree cannot avoid or which say nothing about the package's use:
  # - no-manual-page / ... none: every program has its page.
  # - non-standard-dir-perm etc.: none.
  if command -v lintian > /dev/null; then
    lintian --fail-on error,warning --suppress-tags "$(grep -v "^#" "$src/tests/install/lintian-explained.txt" | tr "\n" "," | sed "s/,$//")" \
      "$deb" > "$tmp/lintian.txt" 2>&1 || { cat "$tmp/lintian.txt"; fail "lintian found errors or warnings"; }
    cat "$tmp/lintian.txt"
  else
    fail "lintian is missing (scripts/packages.txt installs it)"
  fi
  grep -E "Package|Version|Depends|Maintainer" "$tmp/info.txt"
  # ---- Python package (begin) ----
  pydeb=$(ls "$out"/python3-quarvel_*.deb)
  dpkg-deb -I "$pydeb" | grep -q "Depends:.*python3-numpy" || { echo "python3-quarvel lacks python3-numpy"; exit 1; }
  dpkg-deb -c "$pydeb" | grep -q "usr/lib/python3/dist-packages/quarvel/_quarvel" || { echo "module not packed"; exit 1; }
  if dpkg-deb -c "$deb" | grep -q "dist-packages"; then echo "the module is in the quarvel package too"; exit 1; fi
  # ---- Python package (end) ----
fi
echo "1 passed, 0 failed"
