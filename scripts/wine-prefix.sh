#!/usr/bin/env bash
# Manages the build tree's own Wine prefix.
#   wine-prefix.sh ensure PREFIX          make it once (headless: null driver)
#   wine-prefix.sh start PREFIX           ensure + keep a wineserver alive
#   wine-prefix.sh stop PREFIX            stop the wineserver
#   wine-prefix.sh clone PREFIX CLONE     cheap copy for a test needing isolation
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
cmd=$1
export WINEPREFIX=$(realpath -m "$2")

ensure() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.vc-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    # Wine's null graphics driver: windows, dialogs and message boxes
    # work without an X server.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.vc-ready"
  fi
  flock -u 9
}

case $cmd in
  ensure) ensure ;;
  start)
    ensure
    wineserver -p60
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  clone)
    ensure
    clone=$(realpath -m "$3")
    rm -rf "$clone"
    cp -al "$WINEPREFIX" "$clone"
    # wineserver rewrites the registry files in place: never share them.
    cp --remove-destination "$WINEPREFIX"/*.reg "$clone"/
    ;;
  *) echo "usage: $0 ensure|start|stop|clone PREFIX [CLONE]" >&2; exit 2 ;;
esac
