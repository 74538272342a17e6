#!/usr/bin/env bash
# Times whole search jobs side by side: for each run, each controller given
# does the same N-page job against a fresh simulator and agent (built in
# build/default), in turn, so that every controller meets the same machine
# load. Prints each job's time as the controller reports it ("saved N
# page(s) ... in T ms") and the median per controller.
#
#   bash scripts/job-time.sh [--pages N] [--runs R] CONTROLLER [CONTROLLER...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

pages=10
runs=3
controllers=()
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "job-time: unknown option $1 (try --help)" >&2; exit 2 ;;
    *) controllers+=("$1"); shift ;;
  esac
done
[ ${#controllers[@]} -gt 0 ] || { echo "job-time: name at least one controller program (try --help)" >&2; exit 2; }

bin="$root/build/default"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# One job; prints its time in ms.
one_job() {
  local controller=$1 run=$2
  local dir="$work/run-$run-$(basename "$controller")-$RANDOM"
  mkdir -p "$dir"
  "$bin/marketsim/marketsim" --port 0 >"$dir/marketsim.out" 2>/dev/null &
  local simulator=$!
  pids+=("$simulator")
  local origin=""
  for _ in $(seq 1 100); do
    origin=$(head -n 1 "$dir/marketsim.out" 2>/dev/null || true)
    [ -n "$origin" ] && break
    sleep 0.1
  done
  local port
  port=$(free_port)
  "$controller" --port "$port" --wait 120 --timeout 90 search --url "$origin/search?q=123" --pages "$pages" \
    --out "$dir/pages" >"$dir/controller.out" 2>"$dir/controller.err" &
  local job=$!
  "$bin/agent/app/agent" --controller-port "$port" --profile "$dir/profile" --search-origin "$origin" \
    --login-origin "$origin" >"$dir/agent.log" 2>&1 &
  local agent=$!
  pids+=("$agent")
  local status=0
  wait "$job" || status=$?
  kill "$agent" "$simulator" 2>/dev/null || true
  wait "$agent" "$simulator" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    echo "job-time: $controller ended with exit code $status (see $dir)" >&2
    trap - EXIT
    exit 1
  fi
  sed -n 's/^\([0-9T:.+-]* \)\{0,1\}saved .* in \([0-9]*\) ms .*/\2/p' "$dir/controller.out"
}

declare -A times
for run in $(seq 1 "$runs"); do
  for controller in "${controllers[@]}"; do
    ms=$(one_job "$controller" "$run")
    times[$controller]="${times[$controller]:-} $ms"
    echo "run $run: $controller: $pages pages in $ms ms"
  done
done
for controller in "${controllers[@]}"; do
  median=$(echo ${times[$controller]} | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "median: $controller: $median ms for $pages pages (runs:${times[$controller]})"
done
