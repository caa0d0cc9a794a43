#!/usr/bin/env bash
# Manages the build tree's own Wine prefix.
#   wine-prefix.sh ensure PREFIX ARCH         make it once (headless: null driver)
#   wine-prefix.sh start PREFIX ARCH          ensure + keep a wineserver alive
#   wine-prefix.sh stop PREFIX ARCH           stop the wineserver
#   wine-prefix.sh clone PREFIX ARCH CLONE    cheap copy for a test needing isolation
# ARCH is win32 or win64.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=$1
export WINEPREFIX=$(realpath -m "$2")
export VC_WINE_ARCH=$3
. "$here/wine-env.sh"
vc_enter_i386 "$0" "$@"

ensure() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.vc-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w
    # Wine's null graphics driver: windows, dialogs and message boxes
    # work without an X server.
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    # A crashing test program ends at once instead of waiting in winedbg
    # until the test's time is up.
    "$WINE" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
    "$WINESERVER" -w
    [ -f "$WINEPREFIX/user.reg" ] || { echo "wine prefix $WINEPREFIX was not created" >&2; exit 1; }
    touch "$WINEPREFIX/.vc-ready"
  fi
  flock -u 9
}

case $cmd in
  ensure) ensure ;;
  start)
    ensure
    # The server must not hold the caller's output open (CTest waits for it).
    "$WINESERVER" -p60 </dev/null >/dev/null 2>&1
    # The first program in a fresh server pays for Wine's own start-up
    # services; pay it here rather than inside the first test's time.
    "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    "$WINESERVER" -k 2>/dev/null || true
    ;;
  clone)
    ensure
    clone=$(realpath -m "$4")
    rm -rf "$clone"
    cp -al "$WINEPREFIX" "$clone"
    # wineserver rewrites the registry files in place: never share them.
    cp --remove-destination "$WINEPREFIX"/*.reg "$clone"/
    ;;
  *) echo "usage: $0 ensure|start|stop|clone PREFIX ARCH [CLONE]" >&2; exit 2 ;;
esac
