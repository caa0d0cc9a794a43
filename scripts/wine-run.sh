#!/usr/bin/env bash
# CTest's emulator for the win32 build: wine-run.sh PREFIX PROGRAM [ARGS...]
# Runs a Windows program in the build tree's own prefix (made on first use).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1; shift
. "$here/wine-env.sh"
[ -f "$prefix/.vc-ready" ] || "$here/wine-prefix.sh" ensure "$prefix"
export WINEPREFIX=$(realpath -m "$prefix")
exec wine "$@"
