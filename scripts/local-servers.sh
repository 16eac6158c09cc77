# shellcheck shell=bash
# Starting local servers from a script and waiting for them (sourced by the demo, the
# benchmarks and the tests that run whole programs):
#
#   start_server LOG READY COMMAND [ARGS...]
#       starts COMMAND in the background with its output in LOG and waits until LOG holds
#       READY (a grep -E pattern); then sets `address` to the first http(s)://HOST:PORT in LOG.
#       `server_pid` is its process. A server that ends first, or does not get ready within a
#       few minutes, ends the script with its log.
#   stop_servers
#       stops every server started, and waits for them; call it on EXIT.
#
# `me` names the script in messages (its file name unless set).
# shellcheck disable=SC2034 # address and server_pid are for the caller

server_pids=()

start_server() {
  local log=$1 ready=$2
  shift 2
  : >"$log"  # emptied first: a line left from an earlier run must not count as ready
  "$@" >"$log" 2>&1 &
  local pid=$! i
  server_pids+=("$pid")
  server_pid=$pid
  # Every 0.05 s for at most 3 minutes: a demo network of thousands of friends takes seconds to
  # generate, longer on a busy machine with the sanitizers.
  for ((i = 0; i < 3600; i++)); do
    if grep -Eq -- "$ready" "$log"; then
      address=$(grep -Eo 'https?://[^ /]+:[0-9]+' "$log" | head -n 1 || true)
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "${me:-$(basename "$0")}: $(basename "$1") ended before it was ready:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "${me:-$(basename "$0")}: $(basename "$1") was not ready in time:" >&2
  cat "$log" >&2
  exit 1
}

stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  server_pids=()
}
