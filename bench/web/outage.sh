#!/usr/bin/env bash
# A database outage under load (not part of the test command): sessions of distinct users keep
# loading the classic task list while the private Firebird server is stopped and started again.
# During the stop every answer should be 503 with the outage text; afterwards every session should
# show its task list again. Stops the private Firebird server of this checkout ($CRM_FB_PORT)
# for the outage: run it on a checkout of its own.
#
# Usage: bench/web/outage.sh [sessions] [seconds down]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source bench/web/server.sh
sessions="${1:-200}"
down="${2:-10}"
scripts/setup.sh
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

bench_database outagebench outage "$sessions" 3000 0 0 5
port="$(free_port)"
cat > "$home/tolvane.ini" <<INI
[Tolvane_settings]
Server_Address=$CRM_FB_HOST/$CRM_FB_PORT
Firebird_Database=$db
Web_PortNo=$port
INI
start_server "$home" "${OUTAGE_SERVER:-build/src/server/tolvane}"
LOAD_PASSWORD="$password" python3 bench/web/outage.py --port "$port" --sessions "$sessions" --down "$down"
