#!/usr/bin/env bash
# A watch from "watch add" to a received digest, on one machine: builds,
# starts a throwaway PostgreSQL, the marketplace simulator (its listings on a
# clock), one worker with its agent and a small local receiver of webhooks;
# adds a channel and a watch of 2 pages, lets the watch run once (its quiet
# baseline), moves the simulator's clock on, lets it run again and prints
# the digest the receiver got, the watch and its history; stops everything.
#
#   bash scripts/watch-demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
case "${1:-}" in
  -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  *) echo "watch-demo: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

source scripts/demo-steps.sh
work="$root/build/watch-demo"
hold_work_folder watch-demo "$work"
build_programs

bin="${DEMO_BUILD_DIR:-$root/build/default}"
controller="$bin/controller/controller"
# The folder is this script's alone: what an earlier run left goes.
find "$work" -mindepth 1 -delete

pids=()
trap stop_farm EXIT

start_postgres "$work"

# The simulator's listings on a clock: epoch 1 now, POST /sim/epoch moves it.
start_simulator watch-demo "$work" --epoch 1

# A receiver that prints each webhook it accepts, one JSON document a line.
receiver_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -u -c '
import http.server, sys
class Receiver(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        print(self.headers["Idempotency-Key"], body.decode(), flush=True)
        self.send_response(200)
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Receiver).serve_forever()
' "$receiver_port" >"$work/received.txt" 2>"$work/receiver.log" &
pids+=($!)

start_worker_and_agent watch-demo alice "$work/worker.log" "$work/profile" "$work/agent.log"

show() { echo "\$ controller $*"; "$controller" "$@"; }
show farm channel add --db "$db" --name hook --kind webhook --target "http://127.0.0.1:$receiver_port/hook" --max-items 5
show farm watch add --db "$db" --url "$origin/search?q=123" --pages 2 --every 6h --tz Asia/Shanghai \
  --name "q=123" --alert new,gone,price_drop:10%,price_rise,below:100 --notify hook

wait_for_runs() {
  for _ in $(seq 1 120); do
    [ "$(psql_count)" -ge "$1" ] && return 0
    sleep 1
  done
  echo "watch-demo: the watch's run $1 did not end (see $work/worker.log)" >&2
  exit 1
}
psql_count() { "$controller" farm history --db "$db" --watch 1 --format csv | tail -n +2 | wc -l; }

wait_for_runs 1
echo "the first run is the watch's quiet baseline; the simulator moves to epoch 2 and the watch is due again"
curl -s -d epoch=2 "$origin/sim/epoch" >/dev/null
as_server_user "$pgbin/psql" -q -d "$db" -c "UPDATE farm.watches SET next_run_at = now()" >/dev/null
wait_for_runs 2
for _ in $(seq 1 60); do
  [ -s "$work/received.txt" ] && break
  sleep 1
done
echo "--- the receiver got (idempotency key, then the document):"
cat "$work/received.txt"
echo "---"
show farm watch show --db "$db" 1
show farm history --db "$db" --watch 1
show farm status --db "$db"
