#!/usr/bin/env bash
# Builds everything and runs every test: native (sanitizers), the PE checks
# of the Windows deliverables, and the Windows tests under Wine.
set -uo pipefail
. "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/install-deps.sh" || exit 1

status=0
build_native || exit 1
build_win32 || exit 1

echo "=== native tests"
ctest --test-dir "$BUILD/native" --output-on-failure -j"$JOBS" || status=1

if can_run_32bit; then
  echo "=== Windows tests (i686, 32-bit Wine)"
  ctest --test-dir "$BUILD/win32" --output-on-failure -j"$JOBS" || status=1
else
  echo "=== PE checks of the Windows deliverables (i686)"
  ctest --test-dir "$BUILD/win32" -L pe --output-on-failure || status=1
  echo "=== Windows tests (x86_64 test build, 64-bit Wine: this kernel cannot run 32-bit programs)"
  build_win64 || exit 1
  ctest --test-dir "$BUILD/win64" --output-on-failure -j"$JOBS" || status=1
fi
[ $status = 0 ] && echo "ALL TESTS PASSED" || echo "SOME TESTS FAILED"
exit $status
