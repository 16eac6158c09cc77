# Shared by the whole-run benchmarks (sourced): checks the programs, makes the certificates,
# and starts the local demo site and companion server (scripts/local-servers.sh, which also
# stops them). Expects `root`, `bin`, `krugovid`, `work` and `me` (the script's name, for
# messages) to be set.

for program in "$krugovid" "$bin/krugovid-demo-site" "$bin/krugovid-companion" \
  "$bin/krugovid-bench-measure"; do
  [ -x "$program" ] || { echo "$me: $program is missing; build first (make build)" >&2; exit 1; }
done
certs=$root/demo/certs
"$root/scripts/make-certs" "$certs" >/dev/null

# shellcheck source=scripts/local-servers.sh
source "$root/scripts/local-servers.sh"
trap stop_servers EXIT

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
