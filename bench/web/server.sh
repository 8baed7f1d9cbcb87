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
