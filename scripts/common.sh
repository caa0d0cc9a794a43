# Sourced by the entry scripts: build helpers.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VC_BUILD:-$ROOT/build}
JOBS=${VC_JOBS:-$(nproc)}

configure_and_build() {  # DIR [cmake args...]
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$JOBS"
}

build_native() { mkdir -p "$BUILD"; configure_and_build "$BUILD/native"; }
build_win32() { mkdir -p "$BUILD"; configure_and_build "$BUILD/win32" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"; }
build_win64() { mkdir -p "$BUILD"; configure_and_build "$BUILD/win64" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake"; }

# 32-bit Wine needs a kernel that runs 32-bit programs; where it cannot, the
# Windows tests run on the x86_64 test build under 64-bit Wine.
can_run_32bit() { /usr/lib/wine/wineserver32 --version >/dev/null 2>&1; }

# The build tree whose Windows tests (and demo) run under Wine here.
wine_build() {
  if can_run_32bit; then echo "$BUILD/win32 win32"; else echo "$BUILD/win64 win64"; fi
}
