#!/usr/bin/env bash
# Each demo script while another run of it holds its folder: it stops at once
# with a clear message and exit code 1, and the other run's browser profile
# stays as it was.
#   demo_one_run_at_a_time_test.sh BUILD_DIR
set -euo pipefail
export DEMO_BUILD_DIR=$1
cd "$(dirname "$0")/../../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
for case in "demo.sh build/demo profile" "farm-demo.sh build/farm-demo profile-alice" \
            "watch-demo.sh build/watch-demo profile"; do
  read -r script work profile <<<"$case"
  mkdir -p "$work/$profile"
  echo "in use" >"$work/$profile/marker"
  # The other run: holds the folder until its input ends.
  coproc holder { flock "$work" bash -c 'echo held; exec cat >/dev/null'; }
  read -r held <&"${holder[0]}"
  [ "$held" = "held" ] || fail "could not hold $work"
  status=0
  log=$(bash "scripts/$script" 2>&1) || status=$?
  exec {holder[1]}>&-
  wait "$holder_PID" || true
  [ "$status" -eq 1 ] || fail "$script beside another run ended with $status, not 1:
$log"
  grep -q "another run is using $(pwd)/$work" <<<"$log" || fail "$script did not say why it stopped:
$log"
  [ "$(cat "$work/$profile/marker" 2>/dev/null)" = "in use" ] || fail "$script removed the other run's profile"
  rm -rf "${work:?}/$profile"
done
echo "ok: each demo stops beside another run of it and leaves its files alone"
