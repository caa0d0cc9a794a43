#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build both targets and
# run every test. Safe to run again: it only installs what is missing.
set -euo pipefail

PACKAGES=(
  cmake make g++ gcc-multilib python3 googletest
  g++-mingw-w64-i686-posix mingw-w64-tools libwine-dev
  wine wine32:i386 xvfb xauth
  libhamlib-utils tinyproxy libreoffice-writer-nogui libreoffice-calc-nogui wine64 g++-mingw-w64-x86-64-posix
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  NEED_UPDATE=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
