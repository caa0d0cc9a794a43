#!/usr/bin/env bash
# CTest's emulator for the Windows builds:
#   wine-run.sh PREFIX ARCH PROGRAM [ARGS...]
# Runs a Windows program in the build tree's own prefix (made on first use).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
export VC_WINE_ARCH=$2
shift 2
. "$here/wine-env.sh"
vc_enter_i386 "$0" "$prefix" "$VC_WINE_ARCH" "$@"
[ -f "$prefix/.vc-ready" ] || "$here/wine-prefix.sh" ensure "$prefix" "$VC_WINE_ARCH"
export WINEPREFIX=$(realpath -m "$prefix")
exec "$WINE" "$@"
