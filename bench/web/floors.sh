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

home="$state/floorbench"
rm -rf "$home"
mkdir -p "$home/wwwroot"
ln -sfn "$root/Templates" "$home/Templates"
ln -sfn "$root/SQL" "$home/SQL"
db="$state/firebird/db/floorbench.fdb"
db/crm/create.sh --demo "$db" >/dev/null

password="$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)"
sysdba="$(head -n 1 "$CRM_FB_PASSWORD_FILE")"
{
  for ((i = 1; i <= users; i++)); do
    printf "CREATE OR ALTER USER FLOOR%04d PASSWORD '%s' USING PLUGIN Srp;\n" "$i" "$password"
  done
  cat <<SQL
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE t VARCHAR(63); BEGIN
  FOR SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS
      WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 AND RDB\$VIEW_BLR IS NULL INTO :t DO
    EXECUTE STATEMENT 'GRANT ALL ON "' || t || '" TO PUBLIC';
END^
EXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE J INTEGER; BEGIN
  WHILE (I <= $users) DO BEGIN
    INSERT INTO USERDETAILS (USERID, CRMID, FULLNAME, ENABLED, DEFTYPE, EMAIL, CUSTACCESS, SALESCODE)
    VALUES (2000 + :I, 'floor' || LPAD(:I, 4, '0'), 'Floor User ' || :I, 1, 2, 'floor' || :I || '@crm-demo.test', 0, 'S01');
    J = 0;
    WHILE (J < 500) DO BEGIN
      INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBTASK, SUBJECT, NOTES,
        ENTRYDATE, ACTIONDATE, STARTTIME, ENDTIME, OPENCLOSED, PRIVATE, STOREID)
      VALUES ('F' || LPAD(:I, 5, '0') || LPAD(:J, 30, '0'), 2, 2000 + :I, 2000 + :I,
        DECODE(MOD(:J, 3), 0, 'ABE001', 1, 'BRI001', 'JOH001'), 1, '', 11 + MOD(:J, 3), 'Floor task ' || :J,
        'Notes of floor task ' || :J, CURRENT_DATE - 30, CURRENT_DATE + MOD(:J, 60) - 30, TIME '09:00:00',
        TIME '09:30:00', 1, 0, 'JHB');
      J = J + 1;
    END
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
SQL
} >"$home/users.sql"
ISC_USER=SYSDBA ISC_PASSWORD="$sysdba" isql-fb -q -bail -i "$home/users.sql" "$CRM_FB_HOST/$CRM_FB_PORT:$db" \
  >"$home/users.out" 2>&1 || { cat "$home/users.out"; exit 1; }
rm -f "$home/users.sql"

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
