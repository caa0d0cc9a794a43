#!/usr/bin/env bash
# Makes the SQL tests' own Wine prefix: a clone of the build tree's prefix
# with the stand-in ADO server registered under ADO's class id.
#   quorvel_sql_prefix.sh PREFIX ARCH CLONE ADO_STANDIN_DLL
set -euo pipefail
here=$(cd "$(dirname "$0")/../../scripts" && pwd)
prefix=$1 arch=$2 clone=$3 dll=$4
"$here/wine-prefix.sh" clone "$prefix" "$arch" "$clone"
"$here/wine-run.sh" "$clone" "$arch" regsvr32 /s "$(realpath "$dll")" </dev/null
# regsvr32 exits 0 even when registration failed: check the class.
"$here/wine-run.sh" "$clone" "$arch" reg query \
  'HKCR\CLSID\{00000514-0000-0010-8000-00AA006D2EA4}\InprocServer32' </dev/null | grep -qi ado_standin
# A crash ends the program instead of waiting in Wine's debugger.
"$here/wine-run.sh" "$clone" "$arch" reg add \
  'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f </dev/null >/dev/null
