#!/usr/bin/env bash
# Runs the header page's tests with Node's own runner: `unit` (the logic) or `browser` (the
# built page HEAD_HTML in headless Chromium, with the page's figures printed).
# Usage: run-tests.sh unit|browser HEAD_HTML. The browser tests exit 77 (skipped) without
# Chromium, and fail without it under CI.
set -euo pipefail
cd "$(dirname "$0")"
kind=$1
export KRUGOVID_HEAD_HTML=$2
./ensure-deps.sh
if [ "$kind" = browser ] && [ ! -x "${CHROMIUM:-/usr/bin/chromium}" ]; then
  # shellcheck source=scripts/skip-test.sh
  source ../../scripts/skip-test.sh
  skip_test "${CHROMIUM:-/usr/bin/chromium} is not installed (make deps installs it)"
fi
exec node --test --test-concurrency=1 "test/$kind/"
