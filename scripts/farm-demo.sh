#!/usr/bin/env bash
# The job farm on one machine: installs what is needed, builds, starts a
# throwaway PostgreSQL, the marketplace simulator and three workers with an
# agent each (own profile, own port) and the farm's dashboard (its address
# printed, http://127.0.0.1:8080/ by default), queues three searches of 10
# pages, prints "controller farm status" until all are done, exports one job
# and stops everything; with --keep it leaves all running until Ctrl-C.
#
#   bash scripts/farm-demo.sh [--pages N] [--out DIR] [--dashboard HOST:PORT] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

pages=10
out="$root/build/farm-demo/export"
dashboard_listen=127.0.0.1:8080
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --dashboard) dashboard_listen="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "farm-demo: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
done

source scripts/demo-steps.sh
work="$root/build/farm-demo"
hold_work_folder farm-demo "$work"
build_programs

bin="${DEMO_BUILD_DIR:-$root/build/default}"
controller="$bin/controller/controller"
# Only what this script made goes: its logs and profiles (an export folder
# inside keeps what is not an earlier export's).
rm -rf "$work"/profile-* "$work"/*.log "$work"/marketsim.out

pids=()
trap stop_farm EXIT

start_postgres "$work"

start_simulator farm-demo "$work"

"$controller" farm dashboard --db "$db" --listen "$dashboard_listen" >"$work/dashboard.log" 2>&1 &
pids+=($!)
dashboard=$(first_match "$work/dashboard.log" 's/^dashboard at \(http:.*\)$/\1/p')
[ -n "$dashboard" ] || { echo "farm-demo: the dashboard did not start:" >&2; cat "$work/dashboard.log" >&2; exit 1; }
echo "the farm's dashboard: $dashboard"

# Each worker listens first (a free port, on its first line), then its agent
# starts and connects to it.
for account in alice bob carol; do
  start_worker_and_agent farm-demo "$account" "$work/worker-$account.log" "$work/profile-$account" \
    "$work/agent-$account.log"
  echo "worker and agent for $account on 127.0.0.1:$agent_port (logs: $work/worker-$account.log, agent-$account.log)"
done

first=$("$controller" farm add --db "$db" --url "$origin/search?q=123" --pages "$pages" --account alice)
"$controller" farm add --db "$db" --url "$origin/search?q=456" --pages "$pages" --account bob >/dev/null
"$controller" farm add --db "$db" --url "$origin/search?q=789" --pages "$pages" >/dev/null
echo "queued three jobs of $pages pages (job $first for alice, one for bob, one for any account)"

status=1
for _ in $(seq 1 120); do
  sleep 5
  report=$("$controller" farm status --db "$db")
  echo "--- $(date +%H:%M:%S)"
  echo "$report"
  if echo "$report" | grep -q '^jobs: 0 pending, 0 leased, 3 done, 0 dead'; then
    status=0
    break
  fi
  if echo "$report" | grep -q '^jobs: .* [1-9][0-9]* dead'; then break; fi
done
if [ "$status" -ne 0 ]; then
  echo "farm-demo: the jobs did not all finish (see the logs in $work)" >&2
  exit 1
fi
"$controller" farm export --db "$db" --job "$first" --out "$out" --force
echo "done: job $first's pages are in $out"
if [ "$keep" -eq 1 ]; then
  echo "all stays running; the dashboard is at $dashboard (Ctrl-C stops everything)"
  wait
fi
