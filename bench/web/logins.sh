#!/usr/bin/env bash
# Nobody outside keeps a user from logging in (not part of the test command): starts the server on
# the demo data and runs bench/web/logins.py against it: 100 addresses fail logins while users with
# and without their device cookies log in, then 30 addresses open sessions as fast as they can while
# a user at another address spends a minute on the login page. A probe user on an address of its
# own fetches a static file and the main menu every 200 ms throughout.
# Usage: bench/web/logins.sh [seconds of the flood, default 120]
#        TOLVANE_BIN: another server binary (a "before" run)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source bench/web/server.sh
if [[ -z "${TOLVANE_BIN:-}" ]]; then scripts/setup.sh; fi
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

demo_home loginsbench
start_server "$home" "${TOLVANE_BIN:-build/src/server/tolvane}"
python3 bench/web/logins.py --port "$port" --users "$state/demo-users.txt" --seconds "${1:-120}"
echo "server log: $(wc -l <"$home/server.log") lines, $(du -k "$home/server.log" | cut -f1) KB"
