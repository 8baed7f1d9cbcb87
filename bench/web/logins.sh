#!/usr/bin/env bash
# Nobody outside keeps a user from logging in (not part of the test command): starts the server on
# the demo data and runs bench/web/logins.py against it: each shape of attack (S1 300 addresses failing
# with new names, S2 every attempt from a new address with new names, S3 the same failing the known
# names, S4 one valid account's 24 device cookies failing twice then logging in, S5 20,000 addresses
# opening sessions) while users with and without their device cookies log in. A probe user on an
# address of its own fetches a static file and the main menu every 200 ms throughout.
# Usage: bench/web/logins.sh [seconds of each shape, default 120] [shapes, default S1,S2,S3,S4,S5]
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
python3 bench/web/logins.py --port "$port" --users "$state/demo-users.txt" --seconds "${1:-120}" --shapes "${2:-S1,S2,S3,S4,S5}"
echo "server log: $(wc -l <"$home/server.log") lines, $(du -k "$home/server.log" | cut -f1) KB"
