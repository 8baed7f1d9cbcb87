#!/usr/bin/env bash
# Load on the demo server (not part of the test command): the login page and the logged-in main
# menu against static files of the same bytes at 16, 500 and 2,000 connections, with 2,000
# logged-in sessions held open. Usage: bench/web/load.sh [sessions] [seconds per run]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

home="$state/loadbench"
rm -rf "$home"
mkdir -p "$home/wwwroot"
ln -sfn "$root/Templates" "$home/Templates"
ln -sfn "$root/SQL" "$home/SQL"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat > "$home/tolvane.ini" <<INI
[Tolvane_settings]
Server_Address=$CRM_FB_HOST/$CRM_FB_PORT
Firebird_Database=$state/firebird/db/demo.fdb
Web_PortNo=$port
INI
odbcini="$(scripts/odbc.sh | sed -n 's/^ODBCINI=//p')"
password="$(grep '^admin=' "$state/demo-users.txt" | cut -d= -f2-)"

ulimit -n "$(ulimit -Hn)"
TOLVANE_HOME="$home" ODBCINI="$odbcini" build/src/server/tolvane >"$home/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "serving" "$home/server.log" && break
  kill -0 "$server" 2>/dev/null || { cat "$home/server.log"; exit 1; }
  sleep 0.1
done
python3 bench/web/load.py --port "$port" --pid "$server" --password "$password" --wwwroot "$home/wwwroot" \
  --sessions "${1:-2000}" --seconds "${2:-10}"
