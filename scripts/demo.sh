#!/usr/bin/env bash
# The main job: builds the report generator natively (optimised) and for
# Windows (the i686 product), then runs every example report (examples/: a
# QSO log with memo file, a marked text file and a document table, templates
# of all four kinds) with the native quorvelrun and with quorvelrun.exe under
# 32-bit Wine, checks the documents against examples/expected, and says where
# they are. Ends with the callbook bridge handing a call sign to the
# stand-in callbook.
# Each set-up step prints one line; the output of the package manager, the
# builds and the Wine set-up goes to logs (install-deps.log, native.build.log,
# win32.build.log, demo/wine-setup.log under build/), whose last lines are
# shown when a step fails.
set -euo pipefail
. "$(dirname "$0")/common.sh"
if [ "${1:-}" != --run ]; then
  bash "$ROOT/scripts/install-deps.sh"
  build_native
  build_win32
  # 32-bit Wine needs qemu-i386 on kernels that run no 32-bit programs.
  exec bash "$ROOT/scripts/qemu-i386.sh" run bash "$0" --run
fi

tree=$BUILD/win32
demo=$BUILD/demo
rm -rf "$demo"
mkdir -p "$demo"
setup_log=$demo/wine-setup.log

# quietly DESCRIPTION COMMAND...: one line; the command's output into the
# set-up log, its last lines shown if it fails.
quietly() {
  local what=$1
  shift
  echo "--- $what"
  echo "=== $what" >>"$setup_log"
  if ! "$@" >>"$setup_log" 2>&1 </dev/null; then
    echo "demo: $what failed; the last lines of $setup_log:" >&2
    tail -n 40 "$setup_log" >&2
    exit 1
  fi
}

echo
echo "=== Example reports, native quorvelrun"
python3 "$ROOT/examples/check_examples.py" --out "$demo/native" -- "$BUILD/native/bin/quorvelrun"

prefix=$tree/wine/prefix
[ -f "$prefix/.vc-ready" ] || quietly "making the Wine prefix (once, about a minute)" \
  "$ROOT/scripts/wine-prefix.sh" ensure "$prefix" win32
quietly "starting Wine" "$ROOT/scripts/wine-prefix.sh" start "$prefix" win32
trap '"$ROOT/scripts/wine-prefix.sh" stop "$prefix" win32' EXIT
export VC_WINE_ARCH=win32
. "$ROOT/scripts/wine-env.sh"
export WINEPREFIX=$prefix

echo
echo "=== Example reports, quorvelrun.exe (i686) under 32-bit Wine"
python3 "$ROOT/examples/check_examples.py" --windows-paths --out "$demo/wine" -- "$WINE" "$tree/bin/quorvelrun.exe"

echo
echo "=== SQL example, quorvelrun.exe under Wine: Quorvel.dll's ADO backend against the"
echo "    stand-in ADO server (Wine's own ADO returns no rows), in a prefix of its own"
sql_prefix=$tree/wine/sql_demo_prefix
quietly "registering the stand-in ADO server" \
  bash "$ROOT/tests/win32/quorvel_sql_prefix.sh" "$prefix" win32 "$sql_prefix" "$tree/bin/ado_standin.dll"
ODBCSYSINI=$tree/bin/odbc WINEPREFIX=$sql_prefix python3 "$ROOT/examples/check_examples.py" \
  --windows-paths --sql yes --only QSO_SQL.TXS --out "$demo/wine" -- "$WINE" "$tree/bin/quorvelrun.exe"
WINEPREFIX=$sql_prefix "$WINESERVER" -k 2>/dev/null || true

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
echo "Windows deliverables (i686): $tree/bin"
