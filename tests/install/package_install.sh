#!/bin/sh
# Installs the Debian package that install_and_package made onto this machine, runs the installed
# programs and manual page as a user would, and removes the package again.
#   package_install.sh BUILD_DIR
# It changes the system, so it runs only where that is wanted: as root on a CI machine (CI=true)
# or when QUARVEL_TEST_INSTALL_DEB=1; elsewhere, or when a quarvel package is installed already,
# it skips (status 77) saying why.
set -eu
build=$1
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "$*"; exit 1; }
[ "${CI:-}" = true ] || [ "${QUARVEL_TEST_INSTALL_DEB:-}" = 1 ] ||
  skip "installing the package changes this machine; set QUARVEL_TEST_INSTALL_DEB=1 (or CI=true) to allow it"
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
! dpkg-query -W -f='${Status}' quarvel 2> /dev/null | grep -q "install ok installed" ||
  skip "a quarvel package is installed on this machine already; the test would replace it"
deb=$(ls "$build"/package-test/quarvel_*.deb 2> /dev/null | head -n 1)
[ -n "$deb" ] || fail "no package in $build/package-test (install_and_package makes it)"
tmp=$(mktemp -d)
cleanup() {
  dpkg --purge quarvel > /dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
# dpkg waits for a lock another package tool holds for a while, then gives up.
dpkg -i "$deb" > "$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i $deb failed"; }
version=$(dpkg-deb -f "$deb" Version)
[ "$(command -v quarvel)" = /usr/bin/quarvel ] || fail "quarvel is not /usr/bin/quarvel"
quarvel --version | tail -n 1 | grep -qx "Version:  $version" || fail "quarvel --version is not $version"
MANWIDTH=100 man quarvel-cli > "$tmp/man.txt" 2> "$tmp/man.err" || { cat "$tmp/man.err"; fail "man quarvel-cli failed"; }
grep -q "quarvel-cli" "$tmp/man.txt" && grep -q "/usr/share/quarvel/examples" "$tmp/man.txt" ||
  fail "man quarvel-cli does not show the page"
quarvel-cli scans /usr/share/quarvel/examples/data/demo.spec | grep -q dscan || fail "the installed example does not read"
echo "package $deb installed, run and removed"
echo "1 passed, 0 failed"
