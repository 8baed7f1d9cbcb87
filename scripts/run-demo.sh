#!/usr/bin/env bash
# Sets up the machine, builds, prepares the demo databases and runs the server on them.
#   CRM_WEB_PORT   HTTP port of the server (default 10847)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/demo-data.sh
state="${CRM_STATE_DIR:-$root/.state}"
eval "$(scripts/firebird.sh env)"

# The installation folder of the demo: settings of its own, the checkout's templates and content.
home="$state/demo"
mkdir -p "$home"
ln -sfn "$root/Templates" "$home/Templates"
ln -sfn "$root/wwwroot" "$home/wwwroot"
ln -sfn "$root/SQL" "$home/SQL"
# The demo logins' sales representative codes (the budget reports select by them); kept when edited.
[[ -e "$home/CRMUsersalesrep.dat" ]] || cp "$root/db/crm/CRMUsersalesrep.dat" "$home/CRMUsersalesrep.dat"
port="${CRM_WEB_PORT:-10847}"
cat > "$home/tolvane.ini" <<INI
[Tolvane_settings]
Server_Address=$CRM_FB_HOST/$CRM_FB_PORT
Firebird_Database=$state/firebird/db/demo.fdb
Web_PortNo=$port
Branding=Qor Zorvik LLC (demo)
INI

odbcini="$(scripts/odbc.sh | sed -n 's/^ODBCINI=//p')"
demo_login="$(grep '^admin=' "$state/demo-users.txt" | cut -d= -f2-)"
echo
echo "Open http://127.0.0.1:$port/ and log in as admin with the password $demo_login"
echo "(all demo logins: $state/demo-users.txt). Ctrl+C stops the server."
echo
export TOLVANE_HOME="$home" ODBCINI="$odbcini"
exec build/src/server/tolvane GUI
