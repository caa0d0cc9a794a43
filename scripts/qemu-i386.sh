#!/usr/bin/env bash
# 32-bit Windows programs under 32-bit Wine on a kernel that runs no 32-bit
# programs: every i386 ELF (Wine's loader, its child processes, preload
# shims) goes through QEMU's user-mode emulator, registered with binfmt_misc
# inside a private user+mount namespace, so nothing outside it changes.
#   qemu-i386.sh install     fetch qemu-i386 (qemu-user 10 from bookworm-backports)
#   qemu-i386.sh run CMD...  run CMD where i386 programs work
#   qemu-i386.sh needed      exit 0 when this kernel refuses 32-bit programs
# Bookworm's own qemu 7.2 is too slow for Wine's address-space reservation
# (a minute per process, wineboot fails); 10.x is needed.
set -euo pipefail
QEMU_DIR=${VC_QEMU_DIR:-/usr/local/lib/vendrel}
QEMU=$QEMU_DIR/qemu-i386

native_32bit() { /usr/lib/wine/wineserver32 --version >/dev/null 2>&1; }

install_qemu() {
  [ -x "$QEMU" ] && "$QEMU" --version | grep -q 'version \(9\|1[0-9]\)\.' && return 0
  local sudo="" tmp mirror
  [ "$(id -u)" = 0 ] || sudo=sudo
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  mirror=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -v security | head -1)
  [ -n "$mirror" ] || mirror=$(grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | head -1)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  mkdir -p "$tmp/parts" "$tmp/lists/partial" "$tmp/cache/archives/partial"
  cat >"$tmp/parts/backports.sources" <<SRC
Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$tmp/parts"
              -o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache"
              -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  if ! apt-get "${opts[@]}" update -qq >"$tmp/log" 2>&1 ||
     ! (cd "$tmp" && apt-get "${opts[@]}" download qemu-user/bookworm-backports >>"$tmp/log" 2>&1); then
    cat "$tmp/log" >&2
    echo "qemu-i386.sh: could not fetch qemu-user from bookworm-backports ($mirror);" \
         "32-bit Wine cannot run on this kernel without it" >&2
    return 1
  fi
  dpkg-deb --fsys-tarfile "$tmp"/qemu-user_*.deb | tar -x -C "$tmp" ./usr/bin/qemu-i386
  $sudo mkdir -p "$QEMU_DIR"
  $sudo install -m 0755 "$tmp/usr/bin/qemu-i386" "$QEMU"
  "$QEMU" --version | head -1
}

# Inside the namespace: a binfmt_misc of our own with i386 ELF -> qemu-i386
# (flag F: the interpreter is opened now, so it works in any mount view).
run_inside() {
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":vc-i386:M::$magic:$mask:$QEMU:F" >/proc/sys/fs/binfmt_misc/register
  export VC_I386_READY=1
  exec "$@"
}

case ${1:-} in
  install) native_32bit || install_qemu ;;
  needed) ! native_32bit ;;
  run)
    shift
    if native_32bit || [ -n "${VC_I386_READY:-}" ]; then export VC_I386_READY=1; exec "$@"; fi
    [ -x "$QEMU" ] || { echo "qemu-i386.sh: $QEMU missing; run scripts/install-deps.sh" >&2; exit 1; }
    exec unshare --user --map-root-user --mount --propagation private \
      bash "$0" __inside "$@"
    ;;
  __inside) shift; run_inside "$@" ;;
  *) echo "usage: $0 install|run CMD...|needed" >&2; exit 2 ;;
esac
