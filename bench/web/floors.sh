#!/usr/bin/env bash
# The floors of the pages that read the database (not part of the test command): for the classic
# task list, the customer search (its submit and the 50 results), the desktop home page, the
# desktop customer list's data route with a filter and the home page's task grid window, measured
# in one run at 16 connections (one distinct user per connection), each against its floor: the
# statements one answer of the page ran (read from a Firebird trace and the accounting driver's
# trace of one answer), run again on 16 warm connections with their statements prepared once
# (build/bench/web/floor_statements), plus the same bytes served as a static file by the same
# server. Prints page / floor as the ratio of the times per answer, median of 3.
#
# The bench runs on a database of its own ($state/firebird/db/floorbench.fdb, made anew each run
# from the demo data) with bench users floor0001... (Firebird users of the private server, with a
# password generated for the run), each with 500 open tasks.
#
# Usage: bench/web/floors.sh [seconds per run] [rounds]
#   FLOOR_CONNECTIONS  connections (and distinct users) of each run (default 16)
#   FLOOR_PAGES        a comma-separated choice of: tasks,search,home,customers,grid (default all)
#   FLOOR_SERVER       the server program (default build/src/server/tolvane), e.g. an earlier build
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source bench/web/server.sh
seconds="${1:-5}"
rounds="${2:-3}"
users="${FLOOR_CONNECTIONS:-16}"
scripts/setup.sh
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

bench_database floorbench floor "$users" 2000 "$users" 500 500

# The accounting data source as the server's, and a copy that traces the statements it runs (for
# the run that reads what one answer of each page ran).
odbcini="$(scripts/odbc.sh | sed -n 's/^ODBCINI=//p')"
traced="$home/odbc-traced.ini"
sed "/^\[CRMDemoAccounting\]/a Tracefile=$home/accounting.trace" "$odbcini" >"$traced"
accounting="$(sed -n 's/^Database=//p' "$odbcini" | head -n 1)"

port="${CRM_WEB_PORT:-$(free_port)}"
cat > "$home/tolvane.ini" <<INI
[Tolvane_settings]
Server_Address=$CRM_FB_HOST/$CRM_FB_PORT
Firebird_Database=$db
Web_PortNo=$port
INI

bench_args=(--port "$port" --users "$users" --user-prefix floor --seconds "$seconds" --rounds "$rounds"
  --wwwroot "$home/wwwroot" --pages "${FLOOR_PAGES:-tasks,search,home,customers,grid}"
  --floor "$root/build/bench/web/floor_statements" --fb-host "$CRM_FB_HOST" --fb-port "$CRM_FB_PORT"
  --database "$db" --accounting "DRIVER=SQLite3;Database=$accounting;LoadExt=$root/build/db/accounting/libaccountingfunctions.so;BigInt=1"
  --statements "$home/statements")
export FLOOR_PASSWORD="$password" FLOOR_SYSDBA="$sysdba"

# First what one answer of each page runs, on a server whose accounting driver traces.
start_server "$home" "${FLOOR_SERVER:-build/src/server/tolvane}" "$traced"
python3 bench/web/floors.py "${bench_args[@]}" --capture --accounting-trace "$home/accounting.trace"
kill "$server"
wait "$server" 2>/dev/null || true

# Then the pages, their static copies and their statements, on a server as it runs.
start_server "$home" "${FLOOR_SERVER:-build/src/server/tolvane}"
echo "machine load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/web/floors.py "${bench_args[@]}"
echo "machine load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
