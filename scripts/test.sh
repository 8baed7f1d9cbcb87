#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test (unit, integration, browser), then the unit and
# integration tests once more under a clock set to 1 January of next year; then builds the
# project again with the address and undefined-behaviour sanitizers (build-asan) and runs the unit
# and integration tests under them. CRM_SANITIZE=0 leaves the second pass out.
# The private Firebird server is started and stopped by the tests themselves.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh
jobs="${CRM_TEST_JOBS:-$(nproc)}"
ctest --test-dir build --output-on-failure --timeout 900 -j"$jobs" "$@"
# The unit and integration tests once more on another day (a fixed 1 January, 09:00), with their
# Firebird server and demo data made on that day: a test that holds only on some days fails here
# on every day. scripts/test-dates.sh runs them on more dates.
echo "test: the unit and integration tests on 1 January"
scripts/test-dates.sh "$(( $(date +%Y) + 1 ))-01-01 09:00:00" -- "$@"

[[ "${CRM_SANITIZE:-1}" == 0 ]] && exit 0
echo "test: the sanitizer build (build-asan)"
if [[ ! -f build-asan/build.ninja ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCRM_SANITIZE=ON >/dev/null
fi
if ! cmake --build build-asan -- -j"${CRM_BUILD_JOBS:-$(nproc)}" >build-asan/last-build.log 2>&1; then
  grep -vE '^\[[0-9]+/[0-9]+\] ' build-asan/last-build.log | tail -200
  echo "test: the sanitizer build failed (full log: build-asan/last-build.log)" >&2
  exit 1
fi
# Reports of the outside libraries alone are suppressed (scripts/sanitizers/*.supp); any finding
# in our code fails its test.
supp="$root/scripts/sanitizers"
# intercept_tls_get_addr=0: the runtime of GCC 12 (fixed only in GCC 14) takes a dynamic TLS block
# that happens to start 16 bytes past a page boundary for a pre-2.25 glibc block and reads the two
# words before it as a range; the leak checker's tracer then dies at exit ("Tracer caught signal 11",
# "LeakSanitizer has encountered a fatal error") in a suite whose tests all passed, one run in a
# few. Without the interceptor the leak check still scans every thread's stack and static TLS, which
# is where our code keeps its thread-locals (they live in the executable).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:intercept_tls_get_addr=0:suppressions=$supp/asan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
ctest --test-dir build-asan --output-on-failure --timeout 1800 -j"$jobs" -LE e2e "$@"
