#!/usr/bin/env bash
# Sets up the machine, builds, prepares the demo databases and runs the system on them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/demo-data.sh
echo
echo "The demo databases are ready. The web server comes with a later step of the build-up;"
echo "until then this command prepares and checks the demo data only."
