#!/usr/bin/env bash
# The friend map at scale, from a real headless krugovid run against the demo site: an account
# with 1,000 friends (about 20,000 mutual-friend lines), each with about 150 friends. Checks
# that the community arrangement makes the lines at least 35% shorter than the report's name order
# (printing both totals), and prints the map's figures in headless Chromium: first draw,
# hover redraw (95th percentile over 50 hovers) and ink, which must leave half the disc light.
# Usage: map_at_scale.sh BIN_DIR. Exits 77 (skipped) without Chromium.
set -euo pipefail

bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
demo=$(dirname "$here")
web=$(dirname "$demo")/companion/web
chromium=${CHROMIUM:-/usr/bin/chromium}
if [ ! -x "$chromium" ]; then
  echo "SKIPPED: $chromium is not installed (make deps installs it)"
  exit 77
fi
for program in krugovid krugovid-demo-site krugovid-companion; do
  [ -x "$bin/$program" ] || { echo "FAIL: $bin/$program is missing; build it first" >&2; exit 1; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP_TMP:-}" ] && echo "kept $tmp" || rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
address_in() {
  local i
  for i in $(seq 600); do
    grep -Eo 'https?://[^ ]+:[0-9]+' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$1" >&2
  fail "no server address in $1"
}

"$demo/make-certs" "$tmp/certs" >/dev/null
"$web/ensure-deps.sh" >/dev/null
"$bin/krugovid-companion" --port 0 --cert "$tmp/certs/server.crt" --key "$tmp/certs/server.key" \
  --storage "$tmp/reports" >"$tmp/companion.log" 2>&1 &
pids+=($!)
companion=$(address_in "$tmp/companion.log" | head -1)

# A report of an account with $1 friends, each with about $2 friends: the page cache is
# written ahead, so that the run reads every page from it.
report_with() {
  local friends=$1 per_person=$2 work="$tmp/run$1"
  mkdir -p "$work"
  "$bin/krugovid-demo-site" --friends "$friends" --friends-per-person "$per_person" \
    --write-cache "$work/data" >"$work/cache.log" 2>&1 || { cat "$work/cache.log" >&2; fail "no page cache"; }
  "$bin/krugovid-demo-site" --port 0 --friends "$friends" --friends-per-person "$per_person" \
    >"$work/site.log" 2>&1 &
  pids+=($!)
  local site email password
  site=$(address_in "$work/site.log" | head -1)
  email=$(sed -n 's/^ *e-mail: *//p' "$work/site.log")
  password=$(sed -n 's/^ *password: *//p' "$work/site.log")
  (cd "$work" && KRUGOVID_PASSWORD=$password timeout 400 "$bin/krugovid" --headless --email "$email" \
    --network-base "$site" --companion-base "$companion" --ca-file "$tmp/certs/ca.crt" \
    --pause-scale 0 --no-upload >krugovid.log 2>&1) || {
    tail -20 "$work/krugovid.log" >&2
    fail "the headless run with $friends friends failed"
  }
  [ -s "$work/result.html" ] || fail "no result.html with $friends friends"
}

report_with 1000 150
node "$web/test/line-lengths.mjs" "$tmp/run1000/result.html" 0.35 ||
  fail "the community arrangement does not shorten the lines enough"
CHROMIUM=$chromium node "$web/test/browser/figures.mjs" --check "$tmp/run1000/result.html" ||
  fail "the map's ink or points are wrong"
echo "PASS: the map at 1,000 friends"
