#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks it:
# lists its contents, validates the desktop entry and the AppStream data, runs
# lintian (errors fail, warnings are shown), installs it into a throwaway root
# with dpkg, runs tarvox-cli --version and --help from there, and removes it
# again, checking that nothing is left behind.
#
#   scripts/package.sh [BUILD_DIR]   (default build/release; CI reuses build/asan)
#
# A package to ship comes from the release preset:
#   cmake --preset release && cmake --build --preset release && scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# scripts/package.sh windows [BUILD_DIR]: the Windows installer package.
if [ "${1:-}" = windows ]; then
  shift
  exec scripts/package-msi.sh "$@"
fi
build=$(realpath "${1:-build/release}")
[ -f "$build/CMakeCache.txt" ] || { echo "package: $build is not a configured build folder" >&2; exit 1; }

cmake --build "$build" --target tarvox-cli tarvox_package_files
grep -q '^TARVOX_GUI:BOOL=ON' "$build/CMakeCache.txt" &&
  cmake --build "$build" --target tarvoxassist crashreporter

out="$build/package-out"
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)

echo "--- $(basename "$deb")"
dpkg-deb --info "$deb"
echo "--- contents"
dpkg-deb --contents "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/unpacked"
if [ -d "$work/unpacked/usr/share/applications" ]; then
  echo "--- desktop-file-validate, appstreamcli validate"
  desktop-file-validate "$work"/unpacked/usr/share/applications/*.desktop
  appstreamcli validate --no-net --explain "$work"/unpacked/usr/share/metainfo/*.xml
fi

echo "--- lintian (errors fail; warnings and notes are listed)"
# An unsigned local build has no source package and no upload to check.
lintian_ok=yes
lintian --fail-on error --tag-display-limit 0 --display-info "$deb" >"$work/lintian.log" 2>&1 ||
  lintian_ok=no
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$lintian_ok" = yes ] || { echo "package: lintian found errors" >&2; exit 1; }

echo "--- dependencies on this machine"
dpkg --dry-run --install "$deb" >/dev/null

echo "--- install into a throwaway root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status"
# The root holds no other package: the dependencies were checked above.
dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
dpkg --root="$root" -L tarvoxassist | grep -q '/usr/bin/tarvox-cli$'
version=$("$root/usr/bin/tarvox-cli" --version)
echo "$version"
[ "$version" = "tarvox-cli $(dpkg-deb -f "$deb" Version)" ] || { echo "package: wrong version" >&2; exit 1; }
"$root/usr/bin/tarvox-cli" --help | grep -q '^usage: tarvox-cli COMMAND'
if [ -e "$root/usr/bin/tarvoxassist" ]; then
  [ -x "$root/usr/lib/tarvoxassist/crashreporter" ] || { echo "package: no crash reporter beside the client" >&2; exit 1; }
fi

echo "--- remove again"
dpkg --root="$root" --force-script-chrootless --purge tarvoxassist >/dev/null
left=$(cd "$root" && find . -mindepth 1 -not -path './var*' | head)
[ -z "$left" ] || { echo "package: left behind after removal:" >&2; echo "$left" >&2; exit 1; }
echo "package: $(basename "$deb") built, installed, run and removed"
