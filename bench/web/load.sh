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
scripts/setup.sh
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

home="$state/loadbench"
rm -rf "$home"
mkdir -p "$home/wwwroot"
ln -sfn "$root/Templates" "$home/Templates"
ln -sfn "$root/SQL" "$home/SQL"
db="$state/firebird/db/loadbench.fdb"
db/crm/create.sh --demo "$db" >/dev/null

# The bench users (server-wide users, made or given the run's password), their USERDETAILS rows
# and tasks. The bench database grants its tables to PUBLIC.
password="$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)"
ISC_USER=SYSDBA ISC_PASSWORD="$(head -n 1 "$CRM_FB_PASSWORD_FILE")"
export ISC_USER ISC_PASSWORD
{
  for ((i = 1; i <= sessions; i++)); do
    printf "CREATE OR ALTER USER LOAD%04d PASSWORD '%s' USING PLUGIN Srp;\n" "$i" "$password"
  done
  cat <<SQL
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE t VARCHAR(63); BEGIN
  FOR SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS
      WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 AND RDB\$VIEW_BLR IS NULL INTO :t DO
    EXECUTE STATEMENT 'GRANT ALL ON "' || t || '" TO PUBLIC';
END^
EXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE J INTEGER; DECLARE N INTEGER; BEGIN
  WHILE (I <= $sessions) DO BEGIN
    INSERT INTO USERDETAILS (USERID, CRMID, FULLNAME, ENABLED, DEFTYPE, EMAIL, CUSTACCESS, SALESCODE)
    VALUES (1000 + :I, 'load' || LPAD(:I, 4, '0'), 'Load User ' || :I, 1, 2, 'load' || :I || '@crm-demo.test', 0, 'S01');
    N = IIF(I <= $grid_users, 500, 5);
    J = 0;
    WHILE (J < N) DO BEGIN
      INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBTASK, SUBJECT, NOTES,
        ENTRYDATE, ACTIONDATE, STARTTIME, ENDTIME, OPENCLOSED, PRIVATE, STOREID)
      VALUES ('L' || LPAD(:I, 5, '0') || LPAD(:J, 30, '0'), 2, 1000 + :I, 1000 + :I,
        DECODE(MOD(:J, 3), 0, 'ABE001', 1, 'BRI001', 'JOH001'), 1, '', 11 + MOD(:J, 3), 'Load task ' || :J,
        'Notes of load task ' || :J, CURRENT_DATE - 30, CURRENT_DATE + MOD(:J, 60) - 30, TIME '09:00:00',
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
isql-fb -q -bail -i "$home/users.sql" "$CRM_FB_HOST/$CRM_FB_PORT:$db" >"$home/users.out" 2>&1 ||
  { cat "$home/users.out"; exit 1; }
rm -f "$home/users.sql"

port="$(free_port)"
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
