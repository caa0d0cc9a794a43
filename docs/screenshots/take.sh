#!/usr/bin/env bash
# Pictures of Quorvel's report dialog, about box and progress window:
#   docs/screenshots/take.sh BUILD_DIR   (a Windows build with quorvel_screenshots,
#                                         e.g. build/win32; fonts-wine draws the caption buttons)
# Runs the picture program under Xvfb in a copy of the build's Wine prefix
# switched from the null driver to X11, then converts the BMPs to PNG here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
arch=win32
[ -f "$build/bin/quorvel_screenshots.exe" ] || { echo "build quorvel_screenshots first" >&2; exit 1; }
grep -q "mingw-x86_64" "$build/CMakeCache.txt" 2>/dev/null && arch=win64
export VC_WINE_ARCH=$arch
. "$here/../../scripts/wine-env.sh"
vc_enter_i386 "$0" "$@"
"$here/../../scripts/wine-prefix.sh" ensure "$build/wine/prefix" "$arch"
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix "$WINESERVER" -k 2>/dev/null || true; rm -rf "$work"' EXIT
cp -al "$build/wine/prefix" "$work/prefix"
cp --remove-destination "$build"/wine/prefix/*.reg "$work/prefix/"
export WINEPREFIX=$work/prefix
"$WINE" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# Wine draws the caption buttons (close, help) with its own Marlett font.
# Debian's Wine 8 looks for its own fonts in <data dir>/../fonts, that is
# /usr/share/fonts, while fonts-wine installs them in /usr/share/wine/fonts,
# where fontconfig does not look either: the buttons came out as
# missing-glyph boxes. Wine's font path setting points at them.
fonts=$(dpkg -L fonts-wine 2>/dev/null | grep -m1 '/marlett\.ttf$' || true)
fonts=$(dirname "${fonts:-/usr/share/wine/fonts/marlett.ttf}")
[ -f "$fonts/marlett.ttf" ] || { echo "Wine's Marlett font is missing: install fonts-wine" >&2; exit 1; }
"$WINE" reg add 'HKCU\Software\Wine\Fonts' /v Path /d "Z:${fonts//\//\\}" /f >/dev/null 2>&1
mkdir -p "$work/out"
xvfb-run -a -s "-screen 0 800x600x24" \
  "$WINE" "$build/bin/quorvel_screenshots.exe" "$(winepath -w "$work/out" 2>/dev/null || echo "Z:${work//\//\\}\\out")"
"$WINESERVER" -w
python3 "$here/bmp_to_png.py" "$work/out" "$here"
