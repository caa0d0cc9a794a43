#!/usr/bin/env bash
# Builds everything and runs every test: native (sanitizers), the PE checks
# of the Windows deliverables, and the Windows tests on the i686 product
# under 32-bit Wine (through qemu-i386 where the kernel runs no 32-bit
# programs).
set -uo pipefail
. "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/install-deps.sh" || exit 1

status=0
start=$SECONDS
build_asan || exit 1
build_win32 || exit 1
echo "=== builds: $((SECONDS - start)) s"

t=$SECONDS
echo "=== native tests (AddressSanitizer, UBSan)"
ctest --test-dir "$BUILD/asan" --output-on-failure -j"$JOBS" || status=1
echo "=== native tests: $((SECONDS - t)) s"

t=$SECONDS
echo "=== Windows tests: the i686 product under 32-bit Wine, PE checks"
run_i386 ctest --test-dir "$BUILD/win32" --output-on-failure -j"$JOBS" || status=1
echo "=== Windows tests: $((SECONDS - t)) s"

echo "=== total: $((SECONDS - start)) s"
[ $status = 0 ] && echo "ALL TESTS PASSED" || echo "SOME TESTS FAILED"
exit $status
