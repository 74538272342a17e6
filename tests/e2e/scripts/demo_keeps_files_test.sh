#!/usr/bin/env bash
# A demo script run with --out DIR where the user keeps a file of their own:
# the demo does its job and the user's file stays, as does DIR's earlier
# demo output being replaced rather than mixed in.
#   demo_keeps_files_test.sh SCRIPT BUILD_DIR   (SCRIPT: demo.sh or farm-demo.sh)
set -euo pipefail
script=$1
export DEMO_BUILD_DIR=$2
cd "$(dirname "$0")/../../.."
out=$(mktemp -d "${TMPDIR:-/tmp}/demo-out-XXXXXX")
trap 'rm -rf "$out"' EXIT
echo "mine" >"$out/notes.txt"
echo "<p>an earlier report</p>" >"$out/report.html"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Free ports, so that the test meets no controller or dashboard that holds
# the scripts' default ones.
case "$script" in
  demo.sh) ports=(--port 0) ;;
  *) ports=(--dashboard 127.0.0.1:0) ;;
esac
for run in 1 2; do
  log=$(bash "scripts/$script" --pages 1 --out "$out" "${ports[@]}" 2>&1) || fail "$script ended with an error (run $run):
$log"
  [ "$(cat "$out/notes.txt" 2>/dev/null)" = "mine" ] || fail "the user's file in --out is gone after run $run"
  [ -s "$out/page-001.html" ] || fail "no page-001.html after run $run:
$log"
done
# The earlier report gave way to the job's own (search and farm export
# write one).
if grep -q "an earlier report" "$out/report.html"; then fail "an earlier job's report was left beside the new pages"; fi
grep -q "Search job report" "$out/report.html" || fail "no report of the job in $out"
echo "ok: $script kept the user's file and wrote its pages"
