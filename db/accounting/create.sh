#!/usr/bin/env bash
# Creates an accounting database (SQLite stand-in) with the schema and a generated demo company.
#   create.sh [--customers N] [--seed S] [--today YYYY-MM-DD] DBFILE
# An existing DBFILE is replaced. Quiet on success.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
args=()
while (($#)); do
  case "$1" in
    --customers|--seed|--today)
      (($# >= 2)) || { echo "create.sh: $1 needs a value" >&2; exit 2; }
      args+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "create.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
(($# == 1)) || { echo "usage: create.sh [--customers N] [--seed S] [--today YYYY-MM-DD] DBFILE" >&2; exit 2; }
db="$1"
mkdir -p "$(dirname "$db")"
# Build next to the target and move it in place, so that a failure leaves the old file alone.
tmp="$(mktemp "$db.XXXXXX")"
trap 'rm -f "$tmp" "$tmp-journal"' EXIT
rm -f "$tmp"
python3 "$here/generate.py" "${args[@]}" "$tmp"
rm -f "$db-journal" "$db-wal" "$db-shm"
mv -f "$tmp" "$db"
trap - EXIT
