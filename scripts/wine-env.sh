# Sourced with VC_WINE_ARCH set to win32 or win64: the environment every
# Wine call of the project uses, and the loader and server for that arch.
export WINEARCH=${VC_WINE_ARCH:-win32}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ "$WINEARCH" = win64 ]; then
  WINE=/usr/lib/wine/wine64
  export WINESERVER=/usr/lib/wine/wineserver64
else
  WINE=wine
  export WINESERVER=/usr/lib/wine/wineserver32
fi
