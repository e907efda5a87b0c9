#!/usr/bin/env bash
# Builds the launcher and installs it for the current user with its own installer: the launcher
# and its tools in $XDG_DATA_HOME/brevanto/launcher (~/.local/share/brevanto/launcher), a desktop
# entry with its icon, and the brevanto:// link handler. Arguments go to the installer (default
# /S, silent); e.g. scripts/install.sh /S /D=/opt/games/brevanto, or scripts/install.sh /uninstall /S.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -Wno-dev >/dev/null
cmake --build build --target brevanto-setup brevanto-launcher brevanto-reg brevanto-send

if [ $# -eq 0 ]; then
    set -- /S
fi
if [ "$1" = /uninstall ]; then
    exec "${XDG_DATA_HOME:-$HOME/.local/share}/brevanto/launcher/brevanto-setup" "$@"
fi
exec build/bin/brevanto-setup "$@"
