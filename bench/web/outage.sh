#!/usr/bin/env bash
# A database outage under load (not part of the test command): sessions of distinct users keep
# working (the classic task list, an event of the desktop home page, the task list's data route, task
# saves), and a few browsers load the login page of a new visit, which needs no database, while each database in
# turn cannot be reached: the accounting database (a copy of the demo's SQLite stand-in, truncated in
# place and written back), the private Firebird server (crm: stopped and started) and the same server
# stalled (stall: its process stopped with SIGSTOP and continued, its connections left open). During
# an outage every answer of a route that needs that database should be 503 with the outage text,
# within the database wait's bound, and the login page should answer as fast as before; afterwards
# every session should answer its route again. Stops the private Firebird server of this checkout
# ($CRM_FB_PORT) for the outage: run it on a checkout of its own.
#
# Usage: bench/web/outage.sh [sessions] [seconds down] [targets: accounting,crm,stall]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source bench/web/server.sh
sessions="${1:-200}"
down="${2:-10}"
targets="${3:-accounting,crm}"
scripts/setup.sh
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

bench_database outagebench outage "$sessions" 3000 0 0 5
port="${OUTAGE_PORT:-$(free_port)}"
cat > "$home/tolvane.ini" <<INI
[Tolvane_settings]
Server_Address=$CRM_FB_HOST/$CRM_FB_PORT
Firebird_Database=$db
Web_PortNo=$port
INI
# The accounting data source on a copy of the demo's database, which the outage may truncate.
demo_ini="$(scripts/odbc.sh | sed -n 's/^ODBCINI=//p')"
demo_db="$(sed -n 's/^Database=//p' "$demo_ini")"
cp "$demo_db" "$home/accounting.db"
sed "s|^Database=.*|Database=$home/accounting.db|" "$demo_ini" > "$home/odbc.ini"
start_server "$home" "${OUTAGE_SERVER:-build/src/server/tolvane}" "$home/odbc.ini"
LOAD_PASSWORD="$password" python3 bench/web/outage.py --port "$port" --sessions "$sessions" --down "$down" ${OUTAGE_ARGS:-} \
  --targets "$targets" --accounting-db "$home/accounting.db" --firebird-pid-file "$state/firebird/firebird.pid"
