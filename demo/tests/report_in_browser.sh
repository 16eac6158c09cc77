#!/usr/bin/env bash
# A real headless krugovid run against the demo site and the companion server, then its
# "result.html" in headless Chromium (companion/web/test/browser/check-report.mjs): no script
# errors, points and names drawn where the friends stand, pointing at a friend lights up its
# mutual friends, and each control shows its block. Also checks that the upload stored the
# report body and that the uploaded report's scripts run in the companion's sandbox.
# Usage: report_in_browser.sh BIN_DIR [SCREENSHOT.png]. Exits 77 (skipped) without Chromium,
# and fails without it under CI.
set -euo pipefail

bin=$(cd "$1" && pwd)
shot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
demo=$(dirname "$here")
root=$(dirname "$demo")
chromium=${CHROMIUM:-/usr/bin/chromium}
me=report_in_browser
# shellcheck source=scripts/skip-test.sh
source "$root/scripts/skip-test.sh"
# shellcheck source=scripts/local-servers.sh
source "$root/scripts/local-servers.sh"

if [ ! -x "$chromium" ]; then
  skip_test "$chromium is not installed (make deps installs it); the report was not checked in a browser"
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
# The rate limit makes krugovid retry now and then on the way.
start_server "$tmp/site.log" password: "$bin/krugovid-demo-site" --port 0 --size 200 --seed 3 --rate-limit 7
site=$address
start_server "$tmp/companion.log" :// "$bin/krugovid-companion" --port 0 \
  --cert "$tmp/certs/server.crt" --key "$tmp/certs/server.key" --storage "$tmp/reports"
companion=$address
email=$(sed -n 's/^ *e-mail: *//p' "$tmp/site.log")
password=$(sed -n 's/^ *password: *//p' "$tmp/site.log")

mkdir "$tmp/work"
cd "$tmp/work"
if ! KRUGOVID_PASSWORD=$password timeout 240 "$bin/krugovid" --headless --email "$email" \
    --network-base "$site" --companion-base "$companion" --ca-file "$tmp/certs/ca.crt" \
    --pause-scale 0 >krugovid.log 2>&1; then
  cat krugovid.log >&2
  [ -f error.log ] && cat error.log >&2
  fail "the headless krugovid run failed"
fi
[ -s result.html ] || fail "no result.html"
[ -s icqnumbers.clb ] || fail "no icqnumbers.clb"

# The upload holds the report body: result.html is the header page followed by it, and then
# the map's details, which only the local page carries.
details='<script type="application/json" id="krugovid-details">'
grep -q "^$details" result.html || fail "result.html has no details element"
sed "\|^$details|,\$d" result.html >page-without-details.html
shopt -s nullglob
uploads=("$tmp"/reports/*.html)
[ ${#uploads[@]} -eq 1 ] || fail "expected one uploaded report, found ${#uploads[@]}"
# A stored upload is "krugovid-upload 1", a line with the name's length, the name, the body.
name_length=$(sed -n 2p "${uploads[0]}")
head_size=$(($(head -n 2 "${uploads[0]}" | wc -c) + name_length))
body_size=$(($(stat -c %s "${uploads[0]}") - head_size))
tail -c "$body_size" page-without-details.html | cmp -s - <(tail -c "$body_size" "${uploads[0]}") ||
  fail "the uploaded body is not the end of result.html before its details"
grep -q "krugovid-details" "${uploads[0]}" && fail "the upload carries the map's details"

# The page as a user sees it, driven through playwright-core: no script errors, no requests
# to elsewhere, each point in its circle's colour, names without overlap, pointing lights up
# mutual friends, each control shows its block.
web="$root/companion/web"
"$web/ensure-deps.sh" >/dev/null
result=$(CHROMIUM=$chromium timeout 180 node "$web/test/browser/check-report.mjs" "$tmp/work/result.html" \
  "$tmp/report.png" 2>&1) || true
echo "$result"
case "$result" in
  "probe: ok"*) ;;
  *) fail "the report does not work in the browser" ;;
esac

browser=("$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run
  --disable-background-networking --disable-component-update --disable-sync
  --hide-scrollbars --window-size=1540,1300)
# The companion serves the upload in a sandbox (its own CSP); its scripts must still run there.
# The test CA is not in Chromium's store, hence the ignored certificate errors on loopback.
id=$(basename "${uploads[0]}" .html)
timeout 120 "${browser[@]}" --user-data-dir="$tmp/profile3" --ignore-certificate-errors \
  --dump-dom "$companion/reports/$id" >sandboxed.html 2>>chromium.log ||
  fail "chromium failed on $companion/reports/$id"
grep -q '<span id="who">[^<]' sandboxed.html ||
  fail "the header page's script did not run in the sandboxed report $companion/reports/$id"

[ "$(stat -c %s "$tmp/report.png")" -gt 20000 ] || fail "the screenshot is nearly empty"
if [ -n "$shot" ]; then
  cp "$tmp/report.png" "$shot"
  echo "screenshot: $shot"
fi
echo "PASS: the report of a real run works in headless Chromium"
