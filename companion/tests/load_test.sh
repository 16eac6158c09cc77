#!/usr/bin/env bash
# The companion server under a bounded load on loopback: a few hundred uploads at once, good
# and malformed, three rounds. It must answer each as it should, store every report whole and
# stay up; its memory after each round is printed.
# usage: load_test.sh BIN_DIR SOURCE_DIR [UPLOADS] [ROUNDS]
set -euo pipefail
bin=$1 src=$2 uploads=${3:-300} rounds=${4:-3}
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$src/demo/make-certs" "$tmp/certs"
"$bin/krugovid-companion" --port 0 --cert "$tmp/certs/server.crt" --key "$tmp/certs/server.key" \
  --storage "$tmp/reports" >"$tmp/out" 2>&1 &
pid=$!
port=
for _ in $(seq 200); do
  port=$(sed -n 's|.*https://localhost:\([0-9]*\).*|\1|p' "$tmp/out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$tmp/out"; echo "load_test: the companion did not start" >&2; exit 1; }

"$bin/krugovid-companion-load" --port "$port" --ca "$tmp/certs/ca.crt" --storage "$tmp/reports" \
  --pid "$pid" --uploads "$uploads" --concurrency "$uploads" --rounds "$rounds"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { cat "$tmp/out"; echo "load_test: the companion ended with $status" >&2; exit 1; }
echo "load_test: the companion stayed up and ended cleanly"
