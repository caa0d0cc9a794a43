# Sourced with VC_WINE_ARCH set to win32 or win64: the environment every
# Wine call of the project uses, and the loader and server for that arch.
# The native 64-bit wineserver serves 32-bit clients too; on a kernel that
# runs no 32-bit programs it is the only server that starts quickly (32-bit
# programs then go through qemu-i386, see qemu-i386.sh).
export WINEARCH=${VC_WINE_ARCH:-win32}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINESERVER=/usr/lib/wine/wineserver64
if [ "$WINEARCH" = win64 ]; then
  WINE=/usr/lib/wine/wine64
else
  WINE=/usr/lib/wine/wine
fi

# Re-runs the calling script inside the emulator's namespace when 32-bit
# Wine needs it and the caller is not there yet.
vc_enter_i386() {  # "$0" "$@"
  if [ "$WINEARCH" = win32 ] && [ -z "${VC_I386_READY:-}" ] &&
     bash "$(dirname "${BASH_SOURCE[0]}")/qemu-i386.sh" needed; then
    exec bash "$(dirname "${BASH_SOURCE[0]}")/qemu-i386.sh" run bash "$@"
  fi
}
