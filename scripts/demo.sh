#!/usr/bin/env bash
# The main job: builds the report generator natively and for Windows, then
# runs every example report (examples/: a QSO log with memo file, a marked
# text file and a document table, templates of all four kinds) with the
# native quorvelrun and with quorvelrun.exe under Wine, checks the documents
# against examples/expected, and says where they are. Ends with the callbook
# bridge handing a call sign to the stand-in callbook.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/install-deps.sh"
build_native
build_win32
read -r tree arch <<<"$(wine_build)"
[ "$arch" = win32 ] || build_win64

demo=$BUILD/demo
rm -rf "$demo"
mkdir -p "$demo"

echo
echo "=== Example reports, native quorvelrun"
python3 "$ROOT/examples/check_examples.py" --out "$demo/native" -- "$BUILD/native/bin/quorvelrun"

prefix=$tree/wine/prefix
"$ROOT/scripts/wine-prefix.sh" start "$prefix" "$arch"
trap '"$ROOT/scripts/wine-prefix.sh" stop "$prefix" "$arch"' EXIT
export VC_WINE_ARCH=$arch
. "$ROOT/scripts/wine-env.sh"
export WINEPREFIX=$prefix

echo
echo "=== Example reports, quorvelrun.exe under Wine ($arch)"
python3 "$ROOT/examples/check_examples.py" --windows-paths --out "$demo/wine" -- "$WINE" "$tree/bin/quorvelrun.exe"

echo
echo "=== Callbook bridge: Tamsel.dll hands a call sign to the stand-in callbook"
bindir_win=$("$WINE" winepath -w "$tree/bin" 2>/dev/null | tr -d '\r')
"$WINE" reg add 'HKCU\software\Ostmere\Brantic' /v Path /d "$bindir_win" /f >/dev/null 2>&1
log=$tree/bin/brantic.log
rm -f "$log"
(cd "$tree/bin" && "$WINE" tamsel_demo.exe UA3ABC | tr -d '\r')
echo "what the callbook received: $(tail -n +2 "$log" | tr '\n' ' ')"

echo
echo "Documents: $demo/native and $demo/wine (RTF, Excel XML, HTML, text)."
echo "Windows deliverables (i686): $BUILD/win32/bin"
