#!/usr/bin/env bash
# Memory around a page with a large formatted note (not part of the test command): starts the
# server on a bench database of its own ($state/firebird/db/notebench.fdb, made anew each run from
# the demo data) with one opportunity of admin's, and runs bench/web/note_memory.py: 100 rounds of
# opening that opportunity on the desktop page, saving it with a note of a 40,000-item list and
# closing it, then a minute without a request. Prints the server's resident memory before the
# first load, at its peak, after the rounds and after the idle minute, each with the machine's
# load; the goal is the last within 50 MB of the first (the script fails otherwise).
# Usage: bench/web/note_memory.sh [rounds] [items] [idle seconds]
#   NOTE_SERVER  the server program (default build/src/server/tolvane), e.g. an earlier build
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source bench/web/server.sh
if [[ -z "${NOTE_SERVER:-}" ]]; then scripts/setup.sh; fi
scripts/demo-data.sh >/dev/null
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

db="$state/firebird/db/notebench.fdb"
demo_home notebench "$db"
db/crm/create.sh --demo "$db" >/dev/null

# The bench opportunity: admin's, in progress, on customer ABE001, without notes yet (the first
# save writes them).
key="B0000000-0000-4000-8000-00000000057A"
ISC_USER=SYSDBA ISC_PASSWORD="$(head -n 1 "$CRM_FB_PASSWORD_FILE")" isql-fb -q -bail \
  "$CRM_FB_HOST/$CRM_FB_PORT:$db" >"$home/opportunity.out" 2>&1 <<SQL || { cat "$home/opportunity.out"; exit 1; }
INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CREATED, TITLE, USERID, WINPERCENT, SALES, COSTS, CURRCODE, EXCHRATE)
VALUES ('$key', 'NOTEBENCH', 1, 1, 'ABE001', CURRENT_DATE - 400, 'Opportunity with a long note', 1, 50, 1000, 500, 0, 1);
COMMIT;
SQL

start_server "$home" "${NOTE_SERVER:-build/src/server/tolvane}"
password="$(sed -n 's/^admin=//p' "$state/demo-users.txt")"
NOTE_PASSWORD="$password" python3 bench/web/note_memory.py --port "$port" --pid "$server" --key "$key" \
  --rounds "${1:-100}" --items "${2:-40000}" --idle "${3:-60}"
