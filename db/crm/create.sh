#!/usr/bin/env bash
# Creates a CRM database on the private Firebird server (scripts/firebird.sh).
#
#   db/crm/create.sh [--demo] DBFILE
#
# Replaces DBFILE with a fresh database (character set UTF8, forced writes off) holding the
# tables of schema.sql.
# With --demo it also creates the demo users (server-wide), grants them every table, and loads
# demo-data.sql; the budget arrays are filled by crm_budget_fill from the build folder.
#
# Demo passwords are generated at the first creation, printed once and kept in
# $CRM_STATE_DIR/demo-users.txt (mode 0600, lines login=password); later runs reuse them.
#
# CRM_STATE_DIR, CRM_FB_PORT  as for scripts/firebird.sh
# CRM_BUILD_DIR               build folder that holds db/crm/crm_budget_fill (default: the
#                             checkout's build/, then its newest build-*/)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

fail() { echo "db/crm/create.sh: $*" >&2; exit 1; }

demo=0
dbfile=""
for arg in "$@"; do
  case "$arg" in
    --demo) demo=1 ;;
    -*) fail "unknown option $arg (usage: create.sh [--demo] DBFILE)" ;;
    *) [[ -z "$dbfile" ]] || fail "more than one database file given"; dbfile="$arg" ;;
  esac
done
[[ -n "$dbfile" ]] || fail "usage: create.sh [--demo] DBFILE"

# Where the server is: the same rules as scripts/firebird.sh.
eval "$("$root/scripts/firebird.sh" env)"
state="${CRM_STATE_DIR:-$root/.state}"
state="$(mkdir -p "$state" && cd "$state" && pwd)"
[[ -r "$CRM_FB_PASSWORD_FILE" ]] ||
  fail "no SYSDBA password at $CRM_FB_PASSWORD_FILE; start the server with scripts/firebird.sh start"
(exec 3<>"/dev/tcp/$CRM_FB_HOST/$CRM_FB_PORT") 2>/dev/null ||
  fail "the Firebird server does not answer on $CRM_FB_HOST:$CRM_FB_PORT; start it with scripts/firebird.sh start"

if [[ "$demo" == 1 ]]; then
  find_budget_fill() {
    local d
    for d in "${CRM_BUILD_DIR:-}" "${CRM_BINARY_DIR:-}" "$root/build"; do
      [[ -n "$d" && -x "$d/db/crm/crm_budget_fill" ]] && { echo "$d/db/crm/crm_budget_fill"; return 0; }
    done
    # The newest of the other build folders of this checkout.
    ls -t "$root"/build*/db/crm/crm_budget_fill 2>/dev/null | head -n 1 || true
  }
  budget_fill="$(find_budget_fill)"
  [[ -n "$budget_fill" && -x "$budget_fill" ]] ||
    fail "crm_budget_fill is not built; build the project first (cmake --build build) or set CRM_BUILD_DIR"
fi

mkdir -p "$(dirname "$dbfile")"
dbfile="$(cd "$(dirname "$dbfile")" && pwd)/$(basename "$dbfile")"
case "$dbfile$state" in
  *"'"*) fail "paths with a single quote are not supported: $dbfile" ;;
esac
dsn="$CRM_FB_HOST/$CRM_FB_PORT:$dbfile"

# SYSDBA's password reaches isql and crm_budget_fill through the environment, never argv.
ISC_USER=SYSDBA
ISC_PASSWORD="$(head -n 1 "$CRM_FB_PASSWORD_FILE")"
export ISC_USER ISC_PASSWORD

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Runs isql with the SQL on stdin; on failure shows its output and stops.
isql() {
  local what="$1"; shift
  if ! isql-fb -q -bail "$@" >"$tmp/isql.out" 2>&1 || grep -q -e 'Statement failed' -e '^SQLSTATE' "$tmp/isql.out"; then
    echo "db/crm/create.sh: $what failed:" >&2
    sed 's/^/  /' "$tmp/isql.out" >&2
    exit 1
  fi
}

# An existing database is dropped through the server (which may hold it open); a file that is
# no database is removed.
if [[ -e "$dbfile" ]]; then
  printf "DROP DATABASE;\n" | isql-fb -q -bail "$dsn" >"$tmp/drop.out" 2>&1 || true
  if grep -q -i 'in use' "$tmp/drop.out"; then
    fail "$dbfile is in use by another connection; close it first"
  fi
  rm -f "$dbfile"
fi

printf "CREATE DATABASE '%s' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;\n" "$dsn" |
  isql "creating $dbfile"
# Demo and test databases do without forced writes: loading and the tests' writes are many times
# faster (turn them on for a database that must survive a machine crash: gfix -write sync).
if ! gfix -write async "$dsn" >"$tmp/gfix.out" 2>&1; then
  echo "db/crm/create.sh: switching off forced writes failed:" >&2
  sed 's/^/  /' "$tmp/gfix.out" >&2
  exit 1
fi
isql "loading schema.sql" -i "$here/schema.sql" "$dsn"
# The server keeps the database open for a minute after its last attachment ends. Without that it
# closes it at once: the next login opens it again (tens of milliseconds), and a login arriving
# while it is being closed or opened waits about a second. Logins that check a password and
# detach at once, or sessions letting go of their idle attachments, close it again and again.
printf "ALTER DATABASE SET LINGER TO 60;\nCOMMIT;\n" | isql "setting the database's linger" "$dsn"

[[ "$demo" == 1 ]] || exit 0

# ---------------------------------------------------------------- demo users and data

users=(admin sales1 service1 disabled1)
pwfile="$state/demo-users.txt"

# Users are server-wide and shared by every database of this server: one creator at a time.
exec 9>"$state/demo-users.lock"
flock 9

declare -A password
if [[ -f "$pwfile" ]]; then
  while IFS='=' read -r login pw; do
    [[ -n "$login" ]] && password["$login"]="$pw"
  done <"$pwfile"
fi
new_passwords=0
for u in "${users[@]}"; do
  if [[ -z "${password[$u]:-}" ]]; then
    password["$u"]="$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)"
    new_passwords=1
  fi
  [[ "${password[$u]}" =~ ^[A-Za-z0-9]+$ ]] || fail "the password of $u in $pwfile must be letters and digits"
done

{
  for u in "${users[@]}"; do
    # Quoted in upper case (the form of an unquoted name): ADMIN is a keyword.
    printf "CREATE OR ALTER USER \"%s\" PASSWORD '%s' USING PLUGIN Srp;\n" "${u^^}" "${password[$u]}"
  done
  echo "COMMIT;"
  # Roles are not active by default in Firebird 3: the users get their rights directly.
  echo "SET TERM ^ ;"
  echo "EXECUTE BLOCK AS DECLARE t VARCHAR(63); BEGIN"
  echo "  FOR SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS"
  echo "      WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 AND RDB\$VIEW_BLR IS NULL INTO :t DO"
  grantees="$(for u in "${users[@]}"; do printf 'USER "%s", ' "${u^^}"; done)"
  echo "    EXECUTE STATEMENT 'GRANT ALL ON \"' || t || '\" TO ${grantees%, }';"
  echo "END^"
  echo "SET TERM ; ^"
  echo "COMMIT;"
} | isql "creating the demo users" "$dsn"

# The file is written once the server knows the passwords, and the notice shown with it.
if [[ "$new_passwords" == 1 ]]; then
  (umask 077
   for u in "${users[@]}"; do printf '%s=%s\n' "$u" "${password[$u]}"; done >"$pwfile.new")
  chmod 600 "$pwfile.new"
  mv -f "$pwfile.new" "$pwfile"
  echo "Demo CRM users (shown once; kept in $pwfile):"
  for u in "${users[@]}"; do echo "  $u  ${password[$u]}"; done
fi
chmod 600 "$pwfile"
flock -u 9

mkdir -p "$state/company" "$state/reports"
# The demo's document layouts in the users' report folder (REPORTPATH + "qorreports/"), kept
# when already there.
mkdir -p "$state/reports/qorreports"
for layout in "$here"/reports/*.fr3; do cp -n "$layout" "$state/reports/qorreports/" 2>/dev/null || true; done
sql="$(<"$here/demo-data.sql")"
printf '%s\n' "${sql//@STATE@/$state}" | isql "loading demo-data.sql" "$dsn"

if ! "$budget_fill" "$dsn" >"$tmp/fill.out" 2>&1; then
  echo "db/crm/create.sh: filling the budget arrays failed:" >&2
  sed 's/^/  /' "$tmp/fill.out" >&2
  exit 1
fi

