#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test (unit, integration, browser).
# The private Firebird server is started and stopped by the tests themselves.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh
jobs="${CRM_TEST_JOBS:-$(nproc)}"
exec ctest --test-dir build --output-on-failure --timeout 900 -j"$jobs" "$@"
