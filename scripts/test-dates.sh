#!/usr/bin/env bash
# Runs the unit and integration tests (ctest -LE e2e on build/) under a shifted clock, once for each
# date given, so a test that holds only on some days fails on the day that breaks it:
#
#   scripts/test-dates.sh [DATE ...] [-- CTEST-ARGUMENTS ...]
#
# A DATE is a local date and time ("2027-01-01 09:00:00"); without one, the dates that catch date
# faults, taken from the current year Y:
#   1 January of Y+1, 09:00
#   31 December of Y, shortly before midnight (the run crosses into the new year)
#   29 February of the next leap year, shortly before midnight (the run crosses into March)
#   30 April of Y+1 (the last day of a 30-day month), 09:00
#
# The clock is shifted with libfaketime (package faketime) by a fixed offset for ctest and every
# process it starts: the private Firebird server, the demo-data generators and the tests all see
# the same time, and it runs on as usual. The monotonic clock stays as it is (libfaketime does not
# shift the deadline of a C++ timed wait on it), but for python3, whose sleeps and timeouts wait for
# a deadline on the monotonic clock that libfaketime only converts when it shifts that clock too. Each date gets a fresh state folder (its own Firebird
# server, security database and demo data, made on the shifted day), removed after a passing run and
# kept after a failing one. CRM_FB_PORT and CRM_TEST_JOBS apply as for scripts/test.sh;
# CRM_DATES_TIMEOUT (seconds, default 3600) ends one date's run as failed. The project must be
# built (scripts/setup.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

dates=()
while (($#)) && [[ "$1" != -- ]]; do dates+=("$1"); shift; done
[[ "${1:-}" == -- ]] && shift
if ((${#dates[@]} == 0)); then
  year="$(date +%Y)"
  leap=$((year + 1))
  until (( (leap % 4 == 0 && leap % 100 != 0) || leap % 400 == 0 )); do leap=$((leap + 1)); done
  dates=("$((year + 1))-01-01 09:00:00" "$year-12-31 23:57:00" "$leap-02-29 23:57:00" "$((year + 1))-04-30 09:00:00")
fi

lib="$(dpkg -L libfaketime 2>/dev/null | grep -m1 '/libfaketimeMT\.so\.1$' || true)"
[[ -n "$lib" && -r "$lib" ]] || { echo "test-dates: libfaketime is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
[[ -f build/CTestTestfile.cmake ]] || { echo "test-dates: build/ is not built (run scripts/setup.sh)" >&2; exit 1; }

jobs="${CRM_TEST_JOBS:-$(nproc)}"
port="${CRM_FB_PORT:-3055}"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "test-dates: port $port is taken (a Firebird server of this checkout? scripts/firebird.sh stop)" >&2
  exit 1
fi

# python3 as the tests find it on the PATH, with the monotonic clock shifted as well.
python="$(command -v python3)"
wrappers="$root/.state/dates/bin"
mkdir -p "$wrappers"
printf '#!/bin/sh\nunset FAKETIME_DONT_FAKE_MONOTONIC\nexec %q "$@"\n' "$python" >"$wrappers/python3"
chmod +x "$wrappers/python3"

failed=()
for when in "${dates[@]}"; do
  target="$(date -d "$when" +%s)" || { echo "test-dates: not a date: $when" >&2; exit 2; }
  label="$(date -d "$when" +%Y%m%d-%H%M)"
  state="$root/.state/dates/$label"
  rm -rf "$state"
  mkdir -p "$state"
  echo "test-dates: $(date -d "$when" '+%a %d %b %Y %H:%M') (state folder $state)"
  # A fixed offset (not a start time): every process, whenever it starts, sees the same clock.
  offset=$((target - $(date +%s)))
  # NO_FAKE_STAT=1: file times stay as the disk has them. Shifting them takes a semaphore that
  # every process under ctest shares; a process that ends while it holds it (the tests kill
  # servers) leaves ctest waiting in a stat() for good, as a run once did. The overall limit ends
  # a run that hangs all the same.
  if timeout --kill-after=30 "${CRM_DATES_TIMEOUT:-3600}" \
      env LD_PRELOAD="$lib" FAKETIME="$( ((offset >= 0)) && echo +)$offset" FAKETIME_DONT_FAKE_MONOTONIC=1 \
      NO_FAKE_STAT=1 PATH="$wrappers:$PATH" CRM_STATE_DIR="$state" CRM_FB_PORT="$port" \
      ctest --test-dir build --output-on-failure --timeout 900 -j"$jobs" -LE e2e "$@"; then
    rm -rf "$state"
  else
    failed+=("$when")
    CRM_STATE_DIR="$state" CRM_FB_PORT="$port" QUIET=1 scripts/firebird.sh stop || true
  fi
done

if ((${#failed[@]})); then
  echo "test-dates: failed on ${failed[*]}" >&2
  exit 1
fi
echo "test-dates: passed on every date (${#dates[@]})"
