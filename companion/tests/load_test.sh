#!/usr/bin/env bash
# The companion server under a bounded load on loopback: a few hundred uploads at once, good
# and malformed, from ten loopback addresses, in rounds. It must answer each as it should,
# store every report whole, stay up and keep its memory bounded; the timings are printed.
# usage: load_test.sh BIN_DIR SOURCE_DIR [UPLOADS] [ROUNDS] [MAX_MEMORY_MIB]
set -euo pipefail
bin=$1 src=$2 uploads=${3:-300} rounds=${4:-3} max_memory=${5:-256}
tmp=$(mktemp -d)
# shellcheck source=scripts/local-servers.sh
source "$src/scripts/local-servers.sh"
trap 'stop_servers; rm -rf "$tmp"' EXIT

"$src/scripts/make-certs" "$tmp/certs" >/dev/null
# The quota leaves room for every upload at once, the large ones included, which hold room
# for their bytes until they are refused. Under AddressSanitizer freed memory is held back for
# a while; a small hold keeps the server's memory what the server itself takes.
start_server "$tmp/out" 'https://localhost:[0-9]+' \
  env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16" \
  "$bin/krugovid-companion" --port 0 --cert "$tmp/certs/server.crt" --key "$tmp/certs/server.key" \
  --storage "$tmp/reports" --quota 4G
pid=$server_pid
port=${address##*:}

"$bin/krugovid-companion-load" --port "$port" --ca "$tmp/certs/ca.crt" --storage "$tmp/reports" \
  --pid "$pid" --uploads "$uploads" --rounds "$rounds" --max-memory "$max_memory"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/out"; echo "load_test: the companion ended with $status" >&2; exit 1; }
echo "load_test: the companion stayed up and ended cleanly"
