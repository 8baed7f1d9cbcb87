#!/usr/bin/env bash
# Builds and runs the benchmarks. Each prints its figures as ratios against a floor measured in
# the same run; none of them is part of the test command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh
if ! scripts/firebird.sh status >/dev/null; then
  scripts/firebird.sh start
  trap 'scripts/firebird.sh stop >/dev/null' EXIT   # only a server this script started
fi
echo "== data layer"; build/bench/data/data_bench
echo "== web layer"; build/bench/web/web_bench wwwroot
echo "== report engine"; build/bench/report/report_bench
echo "== report engine, four memos a row"; build/bench/report/memo_rows_bench
echo "== opportunity quote"; build/bench/report/quote_bench
echo "== customer list page"; build/bench/lists/list_bench
echo "== task list and campaign page"; build/bench/pages/page_bench
echo "== rich text and HTML conversion of long lists"; build/bench/text/text_bench
