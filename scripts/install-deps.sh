#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build both targets and
# run every test. Safe to run again: it only installs what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

PACKAGES=(
  cmake make g++ gcc-multilib python3 python3-dbfread googletest ccache
  g++-mingw-w64-i686-posix mingw-w64-tools libwine-dev
  wine wine32:i386 wine64 xvfb xauth fonts-wine imagemagick
  libhamlib-utils tinyproxy libreoffice-writer-nogui libreoffice-calc-nogui
  unixodbc unixodbc-dev libsqliteodbc libsqliteodbc:i386 libodbc2:i386 sqlite3
  odbc-postgresql odbc-postgresql:i386 postgresql
  clang libclang-rt-14-dev nsis zip dpkg-dev
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp)
  if ! { $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq &&
         $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "install-deps: apt-get failed" >&2
    exit 1
  fi
  rm -f "$log"
fi

# A kernel that runs no 32-bit programs needs QEMU's user-mode emulator for
# 32-bit Wine (see scripts/qemu-i386.sh).
if bash "$here/qemu-i386.sh" needed; then
  echo "install-deps: qemu-i386 for 32-bit Wine"
  bash "$here/qemu-i386.sh" install
fi
