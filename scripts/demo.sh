#!/usr/bin/env bash
# The main job: builds the deliverables and runs the demo under Wine.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/install-deps.sh"
build_win32
read -r tree arch <<<"$(wine_build)"
[ "$arch" = win32 ] || build_win64

prefix=$tree/wine/prefix
"$ROOT/scripts/wine-prefix.sh" start "$prefix" "$arch"
trap '"$ROOT/scripts/wine-prefix.sh" stop "$prefix" "$arch"' EXIT
. "$ROOT/scripts/wine-env.sh"
export WINEPREFIX=$prefix VC_WINE_ARCH=$arch

echo "=== Callbook bridge: Tamsel.dll hands a call sign to the stand-in callbook"
bindir_win=$("$WINE" winepath -w "$tree/bin" 2>/dev/null | tr -d '\r')
"$WINE" reg add 'HKCU\software\Ostmere\Brantic' /v Path /d "$bindir_win" /f >/dev/null 2>&1
log=$tree/bin/brantic.log
rm -f "$log"
(cd "$tree/bin" && "$WINE" tamsel_demo.exe UA3ABC | tr -d '\r')
echo "--- what the callbook received ($log):"
cat "$log"
echo "Deliverables (i686): $BUILD/win32/bin"
