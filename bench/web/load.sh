#!/usr/bin/env bash
# Load on the server (not part of the test command), with one distinct user per logged-in session:
# the login page, the main menu, the classic task list and the desktop home page's task grid (its
# data route) against static files of the same bytes, at 16, 500 and 2,000 connections; the
# server's and Firebird's resident memory per session, and after the load.
#
# The bench runs on a database of its own ($state/firebird/db/loadbench.fdb, made anew each run
# from the demo data) with bench users load0001... (Firebird users of the private server, with a
# password generated for the run): every user has 5 open tasks, the first LOAD_GRID_USERS have 500.
#
# Usage: bench/web/load.sh [sessions] [seconds per run]
#   LOAD_CONNECTIONS   connection counts of the runs (default 16,500,2000)
#   LOAD_GRID_USERS    users with 500 open tasks, whose task grid windows are loaded at 1, 16, 64 and
#                      this many connections, one distinct user per connection (default 500)
#   LOAD_PARTS         "all" (default), "grid": only the logins of the grid's users and the grid, or
#                      "menu": only the logins, the login page and the main menu
#   LOAD_IDLE_SECONDS  the server's Idle_Connection_Seconds for the run (default 30)
#   LOAD_SERVER        the server program (default build/src/server/tolvane), e.g. an earlier build
#                      to compare with
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source bench/web/server.sh
sessions="${1:-2000}"
seconds="${2:-10}"
grid_users="${LOAD_GRID_USERS:-500}"
# A short run keeps half of its users for the task list.
if ((grid_users > sessions / 2)); then grid_users=$((sessions / 2)); fi
scripts/setup.sh
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

bench_database loadbench load "$sessions" 1000 "$grid_users" 500 5
ISC_USER=SYSDBA ISC_PASSWORD="$sysdba"
export ISC_USER ISC_PASSWORD

port="${CRM_WEB_PORT:-$(free_port)}"   # a port from the ephemeral range may be taken meanwhile
cat > "$home/tolvane.ini" <<INI
[Tolvane_settings]
Server_Address=$CRM_FB_HOST/$CRM_FB_PORT
Firebird_Database=$db
Web_PortNo=$port
Idle_Connection_Seconds=${LOAD_IDLE_SECONDS:-30}
INI
start_server "$home" "${LOAD_SERVER:-build/src/server/tolvane}"
echo "machine load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
LOAD_PASSWORD="$password" python3 bench/web/load.py --port "$port" --pid "$server" \
  --firebird-pid "$(cat "$state/firebird/firebird.pid")" --database "$CRM_FB_HOST/$CRM_FB_PORT:$db" --user-prefix load --grid-users "$grid_users" --parts "${LOAD_PARTS:-all}" \
  --wwwroot "$home/wwwroot" --sessions "$sessions" --seconds "$seconds" --idle-seconds "${LOAD_IDLE_SECONDS:-30}"
echo "machine load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
