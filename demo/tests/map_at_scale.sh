#!/usr/bin/env bash
# The friend map at scale, from a real headless krugovid run against the demo site: an account
# with 1,000 friends (about 20,000 mutual-friend lines), each with about 150 friends. Checks
# that the community arrangement makes the lines at least 35% shorter than the report's name order
# (printing both totals), and prints the map's figures in headless Chromium: first draw,
# hover redraw (95th percentile over 50 hovers) and ink, which must leave half the disc light.
# Usage: map_at_scale.sh BIN_DIR. Exits 77 (skipped) without Chromium, and fails without it
# under CI.
set -euo pipefail

bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
demo=$(dirname "$here")
root=$(dirname "$demo")
web=$root/companion/web
chromium=${CHROMIUM:-/usr/bin/chromium}
me=map_at_scale
# shellcheck source=scripts/skip-test.sh
source "$root/scripts/skip-test.sh"
# shellcheck source=scripts/local-servers.sh
source "$root/scripts/local-servers.sh"

if [ ! -x "$chromium" ]; then
  skip_test "$chromium is not installed (make deps installs it)"
fi
for program in krugovid krugovid-demo-site krugovid-companion; do
  [ -x "$bin/$program" ] || { echo "FAIL: $bin/$program is missing; build it first" >&2; exit 1; }
done

tmp=$(mktemp -d)
cleanup() {
  stop_servers
  [ -n "${KEEP_TMP:-}" ] && echo "kept $tmp" || rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$root/scripts/make-certs" "$tmp/certs" >/dev/null
"$web/ensure-deps.sh" >/dev/null
start_server "$tmp/companion.log" :// "$bin/krugovid-companion" --port 0 \
  --cert "$tmp/certs/server.crt" --key "$tmp/certs/server.key" --storage "$tmp/reports"
companion=$address

# A report of an account with $1 friends, each with about $2 friends: the page cache is
# written ahead, so that the run reads every page from it.
report_with() {
  local friends=$1 per_person=$2 work="$tmp/run$1"
  mkdir -p "$work"
  "$bin/krugovid-demo-site" --friends "$friends" --friends-per-person "$per_person" \
    --write-cache "$work/data" >"$work/cache.log" 2>&1 || { cat "$work/cache.log" >&2; fail "no page cache"; }
  start_server "$work/site.log" password: "$bin/krugovid-demo-site" --port 0 --friends "$friends" \
    --friends-per-person "$per_person"
  local site=$address email password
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
