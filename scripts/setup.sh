#!/usr/bin/env bash
# Installs what the project needs (Debian packages, front-end packages) and builds it.
# Quick and quiet when everything is already in place.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

mapfile -t wanted < <(grep -v '^\s*#' scripts/packages.txt | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  # node and npm may come from elsewhere on the machine; only install them when absent
  if [[ "$p" == nodejs && -x "$(command -v node)" ]]; then continue; fi
  if [[ "$p" == npm && -x "$(command -v npm)" ]]; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests also run the date formats under en_GB.UTF-8 (day first), beside the C locale.
if ! locale -a 2>/dev/null | grep -qix 'en_GB\.utf-\?8'; then
  echo "setup: generating the locale en_GB.UTF-8"
  touch /etc/locale.gen
  sed -i 's/^# *\(en_GB\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^en_GB\.UTF-8 UTF-8' /etc/locale.gen || echo 'en_GB.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi

# Front-end packages, exactly as the lock file has them.
if [[ ! -d web/node_modules || web/package-lock.json -nt web/node_modules/.package-lock.json ]]; then
  echo "setup: installing front-end packages"
  (cd web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# Configure once, then build what changed.
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! cmake --build build -- -j"${CRM_BUILD_JOBS:-$(nproc)}" >build/last-build.log 2>&1; then
  grep -vE '^\[[0-9]+/[0-9]+\] ' build/last-build.log | tail -200
  echo "setup: the build failed (full log: build/last-build.log)" >&2
  exit 1
fi
