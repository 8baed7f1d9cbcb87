#!/usr/bin/env bash
# Nobody outside keeps a user from logging in (not part of the test command): starts the server on
# the demo data and runs bench/web/logins.py against it: each shape of attack (S1 300 addresses failing
# with new names, S2 every attempt from a new address with new names, S3 the same failing the known
# names, S4 one valid account's 24 device cookies failing twice then logging in, S5 20,000 addresses
# opening sessions; G1 1,000 connections guessing one user's password, G2 his password changed in
# Firebird during it, G3 the server started again during it, G4 two tabs of one browser logging in,
# G5 20,000 connections posting failed logins and never reading, G6 S1 and S5 by clients that never
# read their answers) while users with and without their device cookies log in. A probe user on an
# address of its own fetches a static file and the main menu every 200 ms throughout.
#
# On a machine of 8 cores or more the server and its Firebird run on cores 0-3 and the clients on the
# others (taskset; LOGINS_SERVER_CORES and LOGINS_CLIENT_CORES choose others, empty for none).
# G2 changes the password of sales1 in this checkout's private Firebird server for a while (and
# back); G3 stops the bench's own server and starts it again.
# Usage: bench/web/logins.sh [seconds of each shape, default 120] [shapes, default all in the order
#        S1,S2,S3,S4,S5,G1,G2,G4,G5,G6,G3]
#        TOLVANE_BIN: another server binary (a "before" run)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source bench/web/server.sh
if [[ -z "${TOLVANE_BIN:-}" ]]; then scripts/setup.sh; fi
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

if (($(nproc) >= 8)); then
  server_cores="${LOGINS_SERVER_CORES-0-3}"
  client_cores="${LOGINS_CLIENT_CORES-4-$(($(nproc) - 1))}"
else
  server_cores="${LOGINS_SERVER_CORES-}" client_cores="${LOGINS_CLIENT_CORES-}"
fi
firebird="$(cat "$state/firebird/firebird.pid")"

shapes="${2:-S1,S2,S3,S4,S5,G1,G2,G4,G5,G6,G3}"
# A copy of the demo database with one more user, quiet0001, whose name no shape attacks: (b) logs in
# as him, so no shape's answers depend on the failures an earlier shape left on a name.
bench_database loginsdb quiet 1 9000 0 0 0
demo_home loginsbench "$db"
users_file="$home/users.txt"
(umask 077 && { cat "$state/demo-users.txt"; echo "quiet0001=$password"; } >"$users_file")
program="${TOLVANE_BIN:-build/src/server/tolvane}"
start_server "$home" "$program"
# G3 starts the server again: the script ends whichever runs then, gives Firebird its cores back and,
# after G2, sets sales1's password as demo-users.txt has it (G2 does so itself unless it is stopped).
echo "$server" >"$home/server.pid"
ending() {
  kill "$(cat "$home/server.pid")" 2>/dev/null || true
  if [[ -n "$server_cores" ]]; then taskset -a -cp "0-$(($(nproc) - 1))" "$firebird" >/dev/null || true; fi
  if [[ ",$shapes," == *,G2,* ]]; then
    printf "ALTER USER \"SALES1\" PASSWORD '%s' USING PLUGIN Srp;\nCOMMIT;\n" "$(sed -n 's/^sales1=//p' "$state/demo-users.txt")" |
      ISC_USER=SYSDBA ISC_PASSWORD="$(head -n 1 "$CRM_FB_PASSWORD_FILE")" isql-fb -q -bail \
        "$CRM_FB_HOST/$CRM_FB_PORT:$db" >/dev/null || echo "sales1's password was not set back" >&2
  fi
}
trap ending EXIT
pin=()
if [[ -n "$server_cores" ]]; then
  taskset -a -cp "$server_cores" "$server" >/dev/null
  taskset -a -cp "$server_cores" "$firebird" >/dev/null
fi
probe_cores=""
if [[ -n "$client_cores" ]]; then
  pin=(taskset -c "$client_cores")
  # The last client core is the probe's alone, the others the attack's and the users'.
  if [[ "$client_cores" =~ ^([0-9]+)-([0-9]+)$ ]] && ((BASH_REMATCH[2] > BASH_REMATCH[1])); then
    probe_cores="${BASH_REMATCH[2]}"
  fi
fi
echo "server and Firebird on cores ${server_cores:-any}, clients on ${client_cores:-any} (the probe alone on ${probe_cores:-none}); load $(cut -d' ' -f1-3 /proc/loadavg)"
"${pin[@]}" python3 bench/web/logins.py --port "$port" --users "$users_file" --quiet-user quiet0001 \
  --probe-cores "$probe_cores" --seconds "${1:-120}" --shapes "$shapes" \
  --database "$CRM_FB_HOST/$CRM_FB_PORT:$db" --sysdba-file "$CRM_FB_PASSWORD_FILE" \
  --home "$home" --program "$program" --pid-file "$home/server.pid" --server-cores "$server_cores"
echo "server log: $(wc -l <"$home/server.log") lines, $(du -k "$home/server.log" | cut -f1) KB"
