#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and demos with.
# Idempotent: packages already present are left alone, and apt is not
# touched at all when nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format clang-tidy
  libcurl4-openssl-dev libcurl3-gnutls rapidjson-dev libssl-dev
  libsystemd-dev libudev-dev libsecret-1-dev
  libunwind-dev libdw-dev
  # libdw's symbol-server client: the reporter test proves it is never used.
  libdebuginfod1
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 python3-cryptography python3-pytest python3-dbusmock
  dbus dbus-daemon dbus-x11 gnome-keyring libsecret-tools
  desktop-file-utils iproute2 procps
  qt6-tools-dev qt6-l10n-tools lintian appstream file
  openssl udev xdg-utils curl time
  fonts-wqy-microhei
  g++-mingw-w64-x86-64-posix wine wine64 util-linux
  # Windows windows under Wine: a display, finding and photographing them,
  # the caption fonts; the MSI installer.
  xvfb xdotool x11-apps netpbm fonts-wine wixl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
