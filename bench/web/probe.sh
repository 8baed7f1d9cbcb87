#!/usr/bin/env bash
# One user's failures never slow another (not part of the test command): starts the server on the
# demo data and runs bench/web/probe.py against it. A probe user on an address of its own fetches a
# static file and the main menu every 200 ms while, in turn, 100 clients fail logins from one
# address (a colleague at that address logs in meanwhile), 1,000 addresses open sessions in a
# burst (newcomers must still get a login page), and clients load the customer list and give up
# after a second. Prints the probe's p50/p99 in each run beside its idle figures.
# Usage: bench/web/probe.sh [seconds per run]      TOLVANE_BIN: another server binary (a "before" run)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source bench/web/server.sh
if [[ -z "${TOLVANE_BIN:-}" ]]; then scripts/setup.sh; fi
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

demo_home probebench
start_server "$home" "${TOLVANE_BIN:-build/src/server/tolvane}"
python3 bench/web/probe.py --port "$port" --users "$state/demo-users.txt" --seconds "${1:-20}"
echo "server log: $(wc -l <"$home/server.log") lines, $(du -k "$home/server.log" | cut -f1) KB"
