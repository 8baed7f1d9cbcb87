#!/usr/bin/env bash
# Writes the ODBC data source of the demo accounting database into the state folder and prints
# the ODBCINI=... line the server needs in its environment. Idempotent; quiet otherwise.
#   state folder: $CRM_STATE_DIR (default <checkout>/.state)
#   build folder: $CRM_BUILD_DIR (default <checkout>/build), which holds the SQLite extension
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="${CRM_STATE_DIR:-$root/.state}"
build="$(realpath -m "${CRM_BUILD_DIR:-$root/build}")"
state="$(mkdir -p "$state" && cd "$state" && pwd)"
ext="$build/db/accounting/libaccountingfunctions.so"

# The SQLite3 driver as the system's odbcinst.ini names it.
odbcinst_ini="$(odbcinst -j 2>/dev/null | sed -n 's/^DRIVERS[.]*: *//p')"
odbcinst_ini="${odbcinst_ini:-/etc/odbcinst.ini}"
if ! grep -qx '\[SQLite3\]' "$odbcinst_ini" 2>/dev/null; then
  echo "odbc.sh: the SQLite3 ODBC driver is not registered in $odbcinst_ini (package libsqliteodbc)" >&2
  exit 1
fi
[[ -f "$ext" ]] || echo "odbc.sh: warning: $ext is not built yet" >&2

dir="$state/odbc"
mkdir -p "$dir" "$state/accounting"
ini="$dir/odbc.ini"
tmp="$(mktemp "$dir/odbc.ini.XXXXXX")"
cat >"$tmp" <<INI
[ODBC Data Sources]
CRMDemoAccounting=SQLite3

[CRMDemoAccounting]
Description=CRM demo accounting database (SQLite stand-in)
Driver=SQLite3
Database=$state/accounting/demo.db
LoadExt=$ext
Timeout=10000
NoTXN=0
StepAPI=0
BigInt=1
INI
if cmp -s "$tmp" "$ini"; then rm -f "$tmp"; else mv -f "$tmp" "$ini"; fi
echo "ODBCINI=$ini"
