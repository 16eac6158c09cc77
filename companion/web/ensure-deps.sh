#!/usr/bin/env bash
# Runs `npm ci` when node_modules is missing or was installed from another lock file.
# Several builds of one tree may call this at once: a lock keeps them apart.
set -euo pipefail
cd "$(dirname "$0")"
exec 9>.npm-ci.lock
flock 9
if ! cmp -s package-lock.json node_modules/.krugovid-installed-lock 2>/dev/null; then
  echo "companion/web: npm ci from package-lock.json"
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.krugovid-installed-lock
fi
