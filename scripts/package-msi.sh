#!/usr/bin/env bash
# Builds the Windows installer package (MSI) from a Windows build folder with
# wixl and checks it: the files, the Start-menu shortcut and the per-machine
# scope, read back from its tables with msiinfo.
#
#   scripts/package-msi.sh [BUILD_DIR]        (default build/windows)
#
# The package carries tarvoxassist.exe when the build has the window (else
# tarvox-cli.exe opens from the Start menu), tarvox-cli.exe, crashreporter.exe
# when built, tarvox-update.exe (installs later updates), the three repair
# scripts and a commented deploy.ini sample, all under
# C:\Program Files\TarvoxAssist. It is written to BUILD_DIR/TarvoxAssist-VERSION.msi.
#
# Signing (the site's publisher certificate; see README "Signing the Windows
# package"): with SIGN_CERT and SIGN_KEY naming PEM files (or SIGN_PKCS12 and
# SIGN_PASSWORD_FILE), the package is signed with osslsigncode and the
# certificate's SHA-256 fingerprint printed for deploy.ini's
# UpdatePackageSigner. SIGN_TIMESTAMP may name a time-stamping server.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=$(realpath "${1:-build/windows}")
[ -f "$build/CMakeCache.txt" ] || { echo "package-msi: $build is not a configured build folder" >&2; exit 1; }
# TARVOX_MSI_VERSION overrides the product version (the tests build a newer
# package to check that it replaces an installed one).
version=${TARVOX_MSI_VERSION:-$(sed -n 's/^project(TarvoxAssist VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}

known_targets=$(cmake --build "$build" --target help)
targets=(tarvox-cli tarvox-update)
for t in tarvoxassist crashreporter; do
  grep -q "^$t:" <<<"$known_targets" && targets+=("$t")
done
cmake --build "$build" --target "${targets[@]}"

stage="$build/msi-stage-$version"
rm -rf "$stage"
mkdir -p "$stage"
found() { { find "$build/source" "$build/crashreporter" -name "$1" -not -path '*/CMakeFiles/*' 2>/dev/null || true; } | head -1; }
defines=(-D "Version=$version")
cp "$(found tarvox-cli.exe)" "$(found tarvox-update.exe)" "$stage/"
window=$(found tarvoxassist.exe)
if [ -n "$window" ]; then
  cp "$window" "$stage/"
  defines+=(-D ClientName=tarvoxassist.exe -D HaveCli=1)
  client=tarvoxassist.exe
else
  defines+=(-D ClientName=tarvox-cli.exe)
  client=tarvox-cli.exe
fi
reporter=$(found crashreporter.exe)
if [ -n "$reporter" ]; then
  cp "$reporter" "$stage/"
  defines+=(-D HaveCrashReporter=1)
fi
cp res/AutoSetIp.bat res/ResetNetwork.bat res/CloseRandomMac.bat res/deploy.ini.example \
   installer/tarvoxassist.wxs "$stage/"
# The program's icon (100) for the entry in the list of installed programs.
pngtopam -alphapam res/window/icon_100.png | pamtowinicon > "$stage/tarvoxassist.ico"

msi="$build/TarvoxAssist-$version.msi"
(cd "$stage" && wixl -a x64 "${defines[@]}" -o "$msi" tarvoxassist.wxs)

# What the tables say must be what we meant to ship.
files=$(msiinfo export "$msi" File | awk -F'\t' 'NR > 3 { print $3 }' | sort)
expected=$(cd "$stage" && ls -1 ./*.exe ./*.bat deploy.ini.example | sed 's|^\./||' | sort)
if [ "$files" != "$expected" ]; then
  echo "package-msi: the package holds"; echo "$files"; echo "but should hold"; echo "$expected"
  exit 1
fi
# Each table read whole first: grep -q ending the pipe early would make
# msiinfo fail on a closed pipe.
table() { msiinfo export "$msi" "$1"; }
grep -q "^StartMenuClient	ProgramMenuDir	TarvoxAssist	Client	\[INSTALLDIR\]$client	" <<<"$(table Shortcut)" ||
  { echo "package-msi: no Start-menu shortcut to $client" >&2; exit 1; }
grep -q "^ALLUSERS	1" <<<"$(table Property)" ||
  { echo "package-msi: not a per-machine package" >&2; exit 1; }
grep -q "^INSTALLDIR	ProgramFiles64Folder	TarvoxAssist" <<<"$(table Directory)" ||
  { echo "package-msi: not installed under Program Files" >&2; exit 1; }
grep -q "^ARPPRODUCTICON	TarvoxAssist.ico" <<<"$(table Property)" ||
  { echo "package-msi: no icon for the list of installed programs" >&2; exit 1; }

if [ -n "${SIGN_CERT:-}${SIGN_PKCS12:-}" ]; then
  signed="$msi.signed"
  args=(sign -n TarvoxAssist -in "$msi" -out "$signed")
  if [ -n "${SIGN_PKCS12:-}" ]; then
    args+=(-pkcs12 "$SIGN_PKCS12" -readpass "${SIGN_PASSWORD_FILE:?SIGN_PASSWORD_FILE names the PKCS#12 password file}")
    cert=$(openssl pkcs12 -in "$SIGN_PKCS12" -passin "file:$SIGN_PASSWORD_FILE" -nokeys -clcerts)
  else
    args+=(-certs "$SIGN_CERT" -key "${SIGN_KEY:?SIGN_KEY names the private key}")
    cert=$(cat "$SIGN_CERT")
  fi
  [ -n "${SIGN_TIMESTAMP:-}" ] && args+=(-ts "$SIGN_TIMESTAMP")
  osslsigncode "${args[@]}" >/dev/null
  mv "$signed" "$msi"
  echo "package-msi: signed; deploy.ini [Site] UpdatePackageSigner=$(
    openssl x509 -noout -fingerprint -sha256 <<<"$cert" | sed 's/^.*=//')"
fi
echo "package-msi: $msi"
msiinfo export "$msi" File | awk -F'\t' 'NR > 3 { printf "  %-22s %10s bytes\n", $3, $4 }'
