#!/usr/bin/env bash
# Builds the launcher and installs it for the current user with its own installer: the launcher
# and its tools in $XDG_DATA_HOME/brevanto/launcher (~/.local/share/brevanto/launcher), a desktop
# entry with its icon, and the brevanto:// link handler. Arguments go to the installer (default
# /S, silent); e.g. scripts/install.sh /S /D=/opt/games/brevanto, or scripts/install.sh /uninstall /S.
# A publisher builds in his own public key: BREVANTO_PUBLISHER_KEY=path/publisher.pub scripts/install.sh
# (the build folder keeps it; without it the launcher trusts the build's demo key).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -Wno-dev \
    ${BREVANTO_PUBLISHER_KEY:+"-DBREVANTO_PUBLISHER_KEY=$BREVANTO_PUBLISHER_KEY"} >/dev/null
cmake --build build --target brevanto-setup brevanto-launcher brevanto-reg brevanto-send

if [ $# -eq 0 ]; then
    set -- /S
fi
if [ "$1" = /uninstall ]; then
    exec "${XDG_DATA_HOME:-$HOME/.local/share}/brevanto/launcher/brevanto-setup" "$@"
fi
exec build/bin/brevanto-setup "$@"
