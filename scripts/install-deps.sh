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
  # The MSI read back with msitools and signed (tests: with a throwaway
  # certificate) by osslsigncode.
  msitools osslsigncode
  # Windows programs under Wine take the user's language from the locale:
  # the Simplified Chinese windows need zh_CN.UTF-8 generated.
  locales
)

# Locales the tests run programs in; generated once, kept by the system.
locales=(zh_CN.UTF-8)
generate_locales() {
  local wanted=()
  for l in "${locales[@]}"; do
    # locale -a spells them in lower case without the dash.
    local short
    short=$(tr '[:upper:]' '[:lower:]' <<<"${l/-/}")
    locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -qx "$short" || wanted+=("$l")
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  echo "install-deps: generating the locales ${wanted[*]}"
  for l in "${wanted[@]}"; do
    "${SUDO[@]}" sed -i "s/^# *\($l .*\)/\1/" /etc/locale.gen
    grep -q "^$l " /etc/locale.gen || echo "$l ${l#*.}" | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${SUDO[@]}" locale-gen >/dev/null
}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  generate_locales
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
generate_locales
