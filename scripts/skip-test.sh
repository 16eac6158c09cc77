# shellcheck shell=bash
# Sourced by the tests written in shell. skip_test REASON: a test that cannot run on this
# machine (no Chromium, no privileges) ends as skipped (exit 77, which ctest counts as
# skipped); under CI it fails instead, so that a green CI run has run every test.
skip_test() {
  case ${CI:-} in
    "" | false | 0)
      echo "SKIPPED: $*"
      exit 77
      ;;
    *)
      echo "FAIL: $* (CI=$CI: a test skipped here would hide what it checks)" >&2
      exit 1
      ;;
  esac
}
