# Shared by the whole-run benchmarks (sourced): checks the programs, makes the certificates,
# and starts and stops the local demo site and companion server. Expects `root`, `bin`,
# `krugovid`, `work` and `me` (the script's name, for messages) to be set.

for program in "$krugovid" "$bin/krugovid-demo-site" "$bin/krugovid-companion" \
  "$bin/krugovid-bench-measure"; do
  [ -x "$program" ] || { echo "$me: $program is missing; build first (make build)" >&2; exit 1; }
done
certs=$root/demo/certs
"$root/scripts/make-certs" "$certs" >/dev/null

pids=()
stop_servers() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap stop_servers EXIT

# Starts a server in the background and sets `address` to its address once the log holds
# `ready`. Called in this shell, not in a command substitution, so that `pids` keeps the server.
start_server() {
  local log=$1 ready=$2
  shift 2
  : >"$log"  # emptied here: the server's own redirection may come after the first look
  "$@" >"$log" 2>&1 &
  pids+=($!)
  local pid=$! i
  for i in $(seq 600); do
    if grep -q "$ready" "$log" 2>/dev/null; then
      address=$(grep -o '[a-z]*://[^ ]*' "$log" | head -1)
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "$me: $1 did not start:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  echo "$me: $1 did not start in time" >&2
  exit 1
}

# Sets `companion` to the address of a fresh local companion server.
start_companion() {
  start_server "$work/companion.log" :// "$bin/krugovid-companion" --port 0 \
    --cert "$certs/server.crt" --key "$certs/server.key" --storage "$work/reports"
  companion=$address
}

# Sets `site`, `email` and `password` for a demo site serving the given world options.
start_site() {
  start_server "$work/site.log" password: "$bin/krugovid-demo-site" --port 0 "$@"
  site=$address
  email=$(sed -n 's/^ *e-mail: *//p' "$work/site.log")
  password=$(sed -n 's/^ *password: *//p' "$work/site.log")
}
