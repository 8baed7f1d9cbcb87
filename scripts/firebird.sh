#!/usr/bin/env bash
# A private Firebird 3 server for this checkout: its own configuration, security database,
# lock folder and log under the state folder, listening on 127.0.0.1 only.
#
#   scripts/firebird.sh start|stop|status|env
#
# CRM_STATE_DIR  state folder (default: <checkout>/.state)
# CRM_FB_PORT    port to listen on (default 3055)
#
# At first start a SYSDBA password is generated and kept in $CRM_STATE_DIR/firebird/sysdba.password
# (mode 0600). Nothing here carries a built-in password.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
state="${CRM_STATE_DIR:-$root/.state}"
fbdir="$state/firebird"
port_file="$fbdir/port"
if [[ -n "${CRM_FB_PORT:-}" ]]; then port="$CRM_FB_PORT";
elif [[ -f "$port_file" ]]; then port="$(cat "$port_file")";
else port=3055; fi
sys_root="/usr/lib/x86_64-linux-gnu/firebird/3.0"
[[ -d "$sys_root" ]] || sys_root="$(dirname "$(dirname "$(readlink -f /usr/lib/*/libfbclient.so.2)")")/firebird/3.0"
server_bin="/usr/sbin/firebird"
pid_file="$fbdir/firebird.pid"
pw_file="$fbdir/sysdba.password"
sec_db="$fbdir/security3.fdb"

export FIREBIRD="$fbdir/root"
export FIREBIRD_LOCK="$fbdir/lock"
export FIREBIRD_TMP="$fbdir/tmp"

log() { [[ -n "${QUIET:-}" ]] || echo "firebird: $*"; }

running() {
  [[ -f "$pid_file" ]] && kill -0 "$(cat "$pid_file")" 2>/dev/null
}

listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

write_config() {
  mkdir -p "$FIREBIRD/intl" "$FIREBIRD_LOCK" "$FIREBIRD_TMP" "$fbdir/db"
  chmod 700 "$fbdir"
  for item in plugins UDF lib firebird.msg; do
    ln -sfn "$sys_root/$item" "$FIREBIRD/$item"
  done
  ln -sfn "$sys_root/intl/libfbintl.so" "$FIREBIRD/intl/libfbintl.so"
  ln -sfn "$sys_root/intl/fbintl.conf" "$FIREBIRD/intl/fbintl.conf"
  cp -f "$sys_root/plugins.conf" "$FIREBIRD/plugins.conf"
  cat > "$FIREBIRD/firebird.conf" <<CONF
# Private server of this checkout (written by scripts/firebird.sh).
ServerMode = Super
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $sec_db
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Enabled
UdfAccess = None
DatabaseAccess = Full
LockTimeout = 10
# 16,384 pages of 8 KB (128 MB, taken as pages are read): the load bench's database (500 users
# with 500 open tasks, 2,000 users) fits whole; with 2,048 its users' windows pushed each other
# out and were read from the file again.
DefaultDbCachePages = 16384
CONF
  cat > "$FIREBIRD/databases.conf" <<CONF
security.db = $sec_db
CONF
  echo "$port" > "$port_file"
}

init_security() {
  [[ -f "$sec_db" && -s "$pw_file" ]] && return 0
  rm -f "$sec_db"
  local pw
  pw="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)"
  # Embedded access to the new security database: no server, no password yet.
  isql-fb -q -user SYSDBA <<SQL >/dev/null
CREATE DATABASE '$sec_db' DEFAULT CHARACTER SET UTF8;
CREATE USER SYSDBA PASSWORD '$pw' USING PLUGIN Srp;
COMMIT;
SQL
  umask 077
  printf '%s\n' "$pw" > "$pw_file"
  chmod 600 "$pw_file"
  log "security database created; SYSDBA password kept in $pw_file"
}

start() {
  if running; then log "already running on 127.0.0.1:$port"; return 0; fi
  write_config
  init_security
  nohup "$server_bin" >>"$fbdir/server.out" 2>&1 &
  echo $! > "$pid_file"
  for _ in $(seq 1 100); do
    if listening; then log "running on 127.0.0.1:$port"; return 0; fi
    if ! running; then break; fi
    sleep 0.1
  done
  echo "firebird: the server did not start; see $fbdir/server.out and $FIREBIRD/firebird.log" >&2
  stop >/dev/null 2>&1 || true
  return 1
}

stop() {
  if ! running; then rm -f "$pid_file"; log "not running"; return 0; fi
  local pid; pid="$(cat "$pid_file")"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$pid_file"; log "stopped"; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$pid_file"
  log "killed after 10 s"
}

status() {
  if running && listening; then echo "firebird: running on 127.0.0.1:$port (pid $(cat "$pid_file"))"; return 0; fi
  echo "firebird: not running"; return 3
}

# Prints shell assignments that other scripts evaluate to reach the server.
print_env() {
  echo "CRM_FB_HOST=127.0.0.1"
  echo "CRM_FB_PORT=$port"
  echo "CRM_FB_PASSWORD_FILE=$pw_file"
  echo "CRM_FB_DBDIR=$fbdir/db"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  env) print_env ;;
  *) echo "usage: $0 start|stop|status|env" >&2; exit 2 ;;
esac
