# Sourced by the web benchmarks, run from the checkout's root: a free port, and a server started
# in the background that stops when the script ends.

# A free TCP port of 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Starts `program` ($2) on the installation $1 (its tolvane.ini) with the demo accounting data (or
# the ODBC configuration $3) and without the Firebird administrator's login in its environment, its
# log in $1/server.log; sets $server to its process id and returns once it serves.
start_server() {
  local home="$1" program="$2" odbcini="${3:-}"
  [[ -n "$odbcini" ]] || odbcini="$(scripts/odbc.sh | sed -n 's/^ODBCINI=//p')"
  ulimit -n "$(ulimit -Hn)"
  env -u ISC_USER -u ISC_PASSWORD TOLVANE_HOME="$home" ODBCINI="$odbcini" "$program" >"$home/server.log" 2>&1 &
  server=$!
  trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
  for _ in $(seq 300); do
    grep -q "serving" "$home/server.log" && return 0
    kill -0 "$server" 2>/dev/null || { cat "$home/server.log"; exit 1; }
    sleep 0.1
  done
}


# A bench installation $state/$1 on a database of its own ($state/firebird/db/$1.fdb, made anew
# from the demo data), with $3 bench users $2 0001... (Firebird users of the private server with
# a password generated for the run, USERDETAILS ids from $4 + 1): the first $5 of them have $6
# open tasks each, the others $7. The database grants its tables to PUBLIC. Sets $home, $db,
# $password and $sysdba. Expects $root and $state, and the Firebird environment.
bench_database() {
  local name="$1" prefix="$2" users="$3" base="$4" busy="$5" many="$6" few="$7"
  local upper="${prefix^^}" title="${prefix^}"
  home="$state/$name"
  rm -rf "$home"
  mkdir -p "$home/wwwroot"
  ln -sfn "$root/Templates" "$home/Templates"
  ln -sfn "$root/SQL" "$home/SQL"
  db="$state/firebird/db/$name.fdb"
  db/crm/create.sh --demo "$db" >/dev/null
  password="$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)"
  sysdba="$(head -n 1 "$CRM_FB_PASSWORD_FILE")"
  {
    for ((i = 1; i <= users; i++)); do
      printf "CREATE OR ALTER USER %s%04d PASSWORD '%s' USING PLUGIN Srp;\n" "$upper" "$i" "$password"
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
  WHILE (I <= $users) DO BEGIN
    INSERT INTO USERDETAILS (USERID, CRMID, FULLNAME, ENABLED, DEFTYPE, EMAIL, CUSTACCESS, SALESCODE)
    VALUES ($base + :I, '$prefix' || LPAD(:I, 4, '0'), '$title User ' || :I, 1, 2, '$prefix' || :I || '@crm-demo.test', 0, 'S01');
    N = IIF(I <= $busy, $many, $few);
    J = 0;
    WHILE (J < N) DO BEGIN
      INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBTASK, SUBJECT, NOTES,
        ENTRYDATE, ACTIONDATE, STARTTIME, ENDTIME, OPENCLOSED, PRIVATE, STOREID)
      VALUES ('${upper:0:1}' || LPAD(:I, 5, '0') || LPAD(:J, 30, '0'), 2, $base + :I, $base + :I,
        DECODE(MOD(:J, 3), 0, 'ABE001', 1, 'BRI001', 'JOH001'), 1, '', 11 + MOD(:J, 3), '$title task ' || :J,
        'Notes of $prefix task ' || :J, CURRENT_DATE - 30, CURRENT_DATE + MOD(:J, 60) - 30, TIME '09:00:00',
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
}
# An installation $state/$1 on the database $2 (the demo's by default), on port $CRM_WEB_PORT or a
# free one: sets $home and $port. Expects $root and $state, and the Firebird environment
# (scripts/firebird.sh env).
demo_home() {
  home="$state/$1"
  local database="${2:-$state/firebird/db/demo.fdb}"
  rm -rf "$home"
  mkdir -p "$home"
  ln -sfn "$root/Templates" "$home/Templates"
  ln -sfn "$root/wwwroot" "$home/wwwroot"
  ln -sfn "$root/SQL" "$home/SQL"
  cp "$root/db/crm/CRMUsersalesrep.dat" "$home/CRMUsersalesrep.dat"
  # CRM_WEB_PORT when set: a port from the ephemeral range may be taken meanwhile by a client's socket.
  port="${CRM_WEB_PORT:-$(free_port)}"
  cat > "$home/tolvane.ini" <<INI
[Tolvane_settings]
Server_Address=$CRM_FB_HOST/$CRM_FB_PORT
Firebird_Database=$database
Web_PortNo=$port
INI
}
