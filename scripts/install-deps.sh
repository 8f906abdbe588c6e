#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Skips apt when all are present.
set -euo pipefail
PACKAGES=(
  g++ cmake make pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libicu-dev libssl-dev libcurl4-openssl-dev libcpp-httplib-dev libexiv2-dev libvips-dev
  libsecret-1-dev libplist-dev libsqlite3-dev libcli11-dev nlohmann-json3-dev
  gnome-keyring dbus libglib2.0-bin xdg-utils xdg-user-dirs libimage-exiftool-perl
  libvips-tools curl
  clang libclang-rt-14-dev libzip-dev zipcmp zipmerge ziptool zip unzip gvfs gvfs-daemons
  libgtkmm-4.0-dev xvfb xauth fonts-dejavu-core adwaita-icon-theme
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
