#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Installs only what is
# missing, so a second run does nothing; apt-get as root, through sudo otherwise.
#   scripts/setup.sh [PACKAGE...]   extra packages a script needs besides these (scripts/fuzz.sh: clang)
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libsdl2-dev libx11-dev libxext-dev
    libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra
    libstb-dev libsqlite3-dev zlib1g-dev libssl-dev ca-certificates
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth imagemagick curl xdotool openssl
    lldb desktop-file-utils openbox x11-utils xdg-utils libglib2.0-bin
    # The proxy the tests start themselves, without the service the tinyproxy package would start.
    tinyproxy-bin
)
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    apt=(apt-get)
else
    apt=(sudo apt-get)
fi
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
