# Sourced by the web benchmarks, run from the checkout's root: a free port, and a server started
# in the background that stops when the script ends.

# A free TCP port of 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Starts `program` ($2) on the installation $1 (its tolvane.ini) with the demo accounting data and
# without the Firebird administrator's login in its environment, its log in $1/server.log; sets
# $server to its process id and returns once it serves.
start_server() {
  local home="$1" program="$2" odbcini
  odbcini="$(scripts/odbc.sh | sed -n 's/^ODBCINI=//p')"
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
