#!/usr/bin/env bash
# Checks the demo databases: a demo user logs in to the CRM database, and the accounting data
# source answers through ODBC with the accounting functions loaded.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

user="admin"
pw="$(grep "^$user=" "$state/demo-users.txt" | head -1 | cut -d= -f2-)"
crm="$(printf 'SET HEADING OFF;\nSELECT COUNT(*) FROM USERDETAILS;\nSELECT COUNT(*) FROM TASKS;\nSELECT COUNT(*) FROM OPPHEADER;\n' |
  ISC_USER="$user" ISC_PASSWORD="$pw" isql-fb -q "$CRM_FB_HOST/$CRM_FB_PORT:$state/firebird/db/demo.fdb" | tr -s ' \n' ' ')"
read -r users tasks opps <<<"$crm"
[[ "$users" =~ ^[0-9]+$ ]] || { echo "check: the CRM demo database did not answer" >&2; exit 1; }

odbcini="$(scripts/odbc.sh | sed -n 's/^ODBCINI=//p')"
acct="$(echo "SELECT IF(COUNT(*) > 0, 'ok', 'empty') || ' ' || COUNT(*) FROM CustomerMaster" |
  ODBCINI="$odbcini" isql -b -d, CRMDemoAccounting | tr -d ' \r' | grep -E '^(ok|empty)' || true)"
[[ "$acct" == ok* ]] || { echo "check: the accounting data source CRMDemoAccounting did not answer" >&2; exit 1; }

echo "CRM demo database:      $users users, $tasks tasks, $opps opportunities ($state/firebird/db/demo.fdb)"
echo "Accounting data source: CRMDemoAccounting, ${acct#ok} customers ($state/accounting/demo.db)"
echo "Demo logins:            $state/demo-users.txt"
