#!/usr/bin/env bash
# Prints how much CPU time the compiler takes for one source file of the build, as the build compiles it
# (its command from build/compile_commands.json, without ccache), the best of a few runs, and how
# many header lines the preprocessor reads for it.
#
#   scripts/compile-time.sh [-n RUNS] [-b BUILD_DIR] [SOURCE ...]
#
# Without sources: the login page and the main menu.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
runs=3
build=build
while getopts "n:b:" opt; do
  case "$opt" in
    n) runs="$OPTARG" ;;
    b) build="$OPTARG" ;;
    *) echo "usage: $0 [-n RUNS] [-b BUILD_DIR] [SOURCE ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
(($#)) || set -- src/corepages/login_page.cpp src/corepages/main_menu.cpp
[[ -f "$build/compile_commands.json" ]] || { echo "no $build/compile_commands.json: run scripts/setup.sh" >&2; exit 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for src in "$@"; do
  file="$root/$src"
  # The build's own command for the file, as an argument list; ccache and the output left out.
  mapfile -t cmd < <(python3 - "$build/compile_commands.json" "$file" <<'EOF'
import json, shlex, sys
entries = json.load(open(sys.argv[1]))
entry = next((e for e in entries if e["file"] == sys.argv[2]), None)
if entry is None:
    sys.exit("not in the build: " + sys.argv[2])
args = entry.get("arguments") or shlex.split(entry["command"])
if "ccache" in args[0]:
    args = args[1:]
skip = False
for a in args:
    if skip:
        skip = False
        continue
    if a in ("-o", "-MF", "-MT"):
        skip = True
        continue
    if a == "-MD":
        continue
    print(a)
print("-o")
EOF
)
  dir="$(python3 -c 'import json,sys; print(next(e["directory"] for e in json.load(open(sys.argv[1])) if e["file"] == sys.argv[2]))' "$build/compile_commands.json" "$file")"
  best=""
  for ((i = 0; i < runs; i++)); do
    # CPU time (user + system) of the compiler: steadier than the wall clock on a busy machine.
    cpu=$( { TIMEFORMAT='%3U %3S'; time (cd "$dir" && "${cmd[@]}" "$out/x.o"); } 2>&1 | tail -1)
    ms=$(awk '{ printf "%d", ($1 + $2) * 1000 }' <<<"$cpu")
    [[ -z "$best" || $ms -lt $best ]] && best=$ms
  done
  # Lines the preprocessor produces: a measure of the headers parsed.
  lines=$(cd "$dir" && "${cmd[@]:0:${#cmd[@]}-1}" -E -o - 2>/dev/null | wc -l)
  printf '%-40s %6d ms CPU  %8d preprocessed lines\n' "$src" "$best" "$lines"
done
