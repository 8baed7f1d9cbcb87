#!/usr/bin/env bash
# Prepares the demo databases once: the private Firebird server with the CRM demo database and
# its users, and the accounting stand-in with its ODBC data source. Checks both.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
state="${CRM_STATE_DIR:-$root/.state}"
scripts/firebird.sh start
if [[ -x db/accounting/create.sh && ! -f "$state/accounting/demo.db" ]]; then
  db/accounting/create.sh --customers "${CRM_DEMO_CUSTOMERS:-500}" --seed 1 "$state/accounting/demo.db"
fi
if [[ -x db/crm/create.sh && ! -f "$state/firebird/db/demo.fdb" ]]; then
  db/crm/create.sh --demo "$state/firebird/db/demo.fdb"
fi
if [[ -x scripts/odbc.sh ]]; then scripts/odbc.sh >/dev/null; fi
if [[ -x scripts/check-demo.sh ]]; then scripts/check-demo.sh; fi
