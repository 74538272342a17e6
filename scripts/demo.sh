#!/usr/bin/env bash
# The main job on its built-in default: installs what is needed, builds, starts
# the marketplace simulator, our controller with a 3-page search job, and the
# agent (on Qt's offscreen platform when there is no display); prints where the
# pages, their items and the job's report are and stops everything.
#
#   bash scripts/demo.sh [--pages N] [--out DIR] [--port N]
#   (--port 0 picks a free port for the controller and the agent)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

pages=3
out="$root/build/demo/pages"
port=10052
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
done

case "$port" in
  ''|*[!0-9]*) echo "demo: --port takes a number from 0 to 65535, not '$port'" >&2; exit 2 ;;
esac
if [ "$port" -gt 65535 ]; then echo "demo: --port takes a number from 0 to 65535, not '$port'" >&2; exit 2; fi
# With --port 0 a free port is picked here, since the agent is told the
# controller's port; another program may take it before the controller
# listens, and then another one is picked.
pick_port=0
[ "$port" -ne 0 ] || pick_port=1
free_port() {
  local candidate
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then echo "$candidate"; return 0; fi
  done
  echo "demo: found no free port; give one with --port N" >&2
  return 1
}

source scripts/demo-steps.sh
# The browser profile, the logs and (unless --out says otherwise) the pages go
# here. A tree that cannot be written runs programs built elsewhere, with the
# pages in --out and the rest in a folder of its own under /tmp.
work="$root/build/demo"
temporary_work=0
if ! mkdir -p "$work" 2>/dev/null || [ ! -w "$work" ]; then
  if [ -z "${DEMO_BUILD_DIR:-}" ] || [ "$out" = "$work/pages" ]; then
    echo "demo: cannot write $work (a read-only tree?): build elsewhere and give DEMO_BUILD_DIR=that build" \
      "and --out DIR for the pages" >&2
    exit 1
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/demo-XXXXXX")
  temporary_work=1
  echo "demo: $root/build cannot be written; the browser profile and the logs go to $work"
fi
hold_work_folder demo "$work"
build_programs

bin="${DEMO_BUILD_DIR:-$root/build/default}"
# Only what this script made goes: the profile here, and in the output folder
# the files of an earlier job, which the controller's --force removes (a
# user's own files there stay).
rm -rf "$work/profile"

pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # A folder of its own under /tmp goes after a good run; after a failed one
  # its logs stay.
  if [ "$temporary_work" -eq 1 ]; then
    if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "demo: the logs are in $work" >&2; fi
  fi
}
trap cleanup EXIT

start_simulator demo "$work"

# The controller listens before the agent starts: the agent connects once,
# so it starts when `ss` shows the controller's own socket open (without a
# probe connection, which would count as the agent's).
listening() { ss -Hltnp "sport = :$port" 2>/dev/null | grep -q "pid=$controller,"; }
for attempt in 1 2 3 4 5; do
  if [ "$pick_port" -eq 1 ]; then port=$(free_port) || exit 1; echo "controller port: $port"; fi
  "$bin/controller/controller" --port "$port" --wait 120 --timeout 90 \
    search --url "$origin/search?q=123" --pages "$pages" --out "$out" --force &
  controller=$!
  until listening; do
    kill -0 "$controller" 2>/dev/null || break
    sleep 0.1
  done
  listening && break
  status=0
  wait "$controller" || status=$?
  # A picked port taken meanwhile: the controller could not listen (1).
  [ "$pick_port" -eq 1 ] && [ "$status" -eq 1 ] && [ "$attempt" -lt 5 ] || exit "$status"
  echo "demo: port $port was taken meanwhile; trying another"
done

"$bin/agent/app/agent" --controller-port "$port" --profile "$work/profile" \
  --search-origin "$origin" --login-origin "$origin" >"$work/agent.log" 2>&1 &
pids+=($!)
echo "agent started (log: $work/agent.log); the controller asks for $pages page(s)"

status=0
wait "$controller" || status=$?
if [ "$status" -eq 0 ]; then
  "$bin/controller/controller" report "$out" >/dev/null
  echo "done: the pages are in $out (manifest: $out/manifest.jsonl), their items in $out/items.csv and"
  echo "      $out/items.jsonl, the job's report in $out/report.html"
else
  echo "demo: the controller ended with exit code $status" >&2
fi
exit "$status"
