#!/usr/bin/env bash
# The farm across hosts, each host a network namespace of this run's own: a
# database host (PostgreSQL 15 on 10.224.0.2:5432), a marketplace host (the
# simulator on 10.224.0.3:8080) and three worker hosts (10.224.0.11-13), each
# with a worker and a real agent that meet on the host's own 127.0.0.1:10061.
# A namespace "sw" holds the bridge between them. Faults between hosts:
#
#   partition  nftables on the worker host that holds a job drops its traffic
#              to and from the database for 40 s, then heals
#   slow       the link of one worker host goes through vde_switch and
#              wirefilter: 200 ms +- 50 ms each way, 5% loss; its pages per
#              minute against a clean host's, each working a job of its own
#   dbkill     every process of the database host killed with -9 in the
#              middle of two jobs, then the server started again
#
# Each case is checked against the simulator's truth: every page of every job
# stored once, holding that page's items as the simulator lists them; every
# page a worker said it stored is there, stored by that worker; no job left
# unfinished; status answers. The last lines are a table: case, what
# happened, pages lost, pages doubled, time to recover.
#
#   bash scripts/farm-hosts.sh [--pages N] [CASE...]     (default: all three, 8 pages a job)
#
# Root only; without network namespaces it says why and exits 0. Everything it
# made (namespaces, links, processes, folders) goes at the end, also when it is
# killed: a watchdog outside its process group cleans up after it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

pages=8
cases=()
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages="$2"; shift 2 ;;
    partition|slow|dbkill) cases+=("$1"); shift ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "farm-hosts: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
[ ${#cases[@]} -gt 0 ] || cases=(partition slow dbkill)

if [ "$(id -u)" -ne 0 ]; then
  echo "farm-hosts: skipped: making network namespaces needs root"
  exit 0
fi
for tool in ip nft vde_switch wirefilter runuser; do
  command -v "$tool" >/dev/null || { echo "farm-hosts: skipped: $tool is missing (bash scripts/install-deps.sh)"; exit 0; }
done
probe="fhprobe$$"
if ! ip netns add "$probe" 2>/dev/null; then
  echo "farm-hosts: skipped: this machine does not let us make network namespaces"
  exit 0
fi
ip netns del "$probe"

bin="$root/build/default"
controller="$bin/controller/controller"
agent="$bin/agent/app/agent"
marketsim="$bin/marketsim/marketsim"
for program in "$controller" "$agent" "$marketsim"; do
  [ -x "$program" ] || { echo "farm-hosts: $program is not built (cmake --build --preset default)" >&2; exit 1; }
done
pgbin=$(pg_config --bindir)

run="fh$$"
net=10.224.0
work=$(mktemp -d /tmp/farm-hosts-XXXXXX)
pgdir=$(mktemp -d /tmp/farm-hosts-pg-XXXXXX)
chown postgres:postgres "$pgdir"
hosts=(sw db market w1 w2 w3)

# What cleans up, as a file: the trap runs it, and so does the watchdog once
# this shell is gone, however it went.
cat >"$work/cleanup.sh" <<EOF
for host in ${hosts[*]}; do
  pids=\$(ip netns pids "$run-\$host" 2>/dev/null || true)
  [ -n "\$pids" ] && kill -9 \$pids 2>/dev/null
done
sleep 0.5
for host in ${hosts[*]}; do ip netns del "$run-\$host" 2>/dev/null; done
rm -rf "$pgdir" "$work"
EOF
cleanup() { bash "$work/cleanup.sh" 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM
setsid -f bash -c "while kill -0 $$ 2>/dev/null; do sleep 1; done; bash '$work/cleanup.sh'" </dev/null >/dev/null 2>&1

in_host() { local host=$1; shift; ip netns exec "$run-$host" "$@"; }

# The bridge lives in "sw"; each host has eth0 on it and its own loopback.
ip netns add "$run-sw"
ip -n "$run-sw" link add br0 type bridge
ip -n "$run-sw" link set br0 up
ip -n "$run-sw" link set lo up
add_host() {
  local host=$1 address=$2 index=$3
  ip netns add "$run-$host"
  ip -n "$run-sw" link add "h$index" type veth peer name eth0 netns "$run-$host"
  ip -n "$run-sw" link set "h$index" master br0 up
  ip -n "$run-$host" addr add "$address/24" dev eth0
  ip -n "$run-$host" link set eth0 up
  ip -n "$run-$host" link set lo up
}
add_host db "$net.2" 2
add_host market "$net.3" 3
add_host w1 "$net.11" 11
add_host w2 "$net.12" 12
add_host w3 "$net.13" 13

# The database host: its server listens on its own address only.
runuser -u postgres -- "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres -E UTF8 --locale=C >"$work/initdb.log"
cat >>"$pgdir/data/postgresql.conf" <<EOF
listen_addresses = '$net.2'
unix_socket_directories = '$pgdir'
port = 5432
fsync = off
EOF
echo "host all all $net.0/24 trust" >>"$pgdir/data/pg_hba.conf"
start_database() {
  in_host db runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w start >/dev/null ||
    { tail -n 20 "$pgdir/server.log" >&2; return 1; }
}
start_database
sql() { PGOPTIONS='-c client_min_messages=warning' in_host db "$pgbin/psql" -h "$pgdir" -p 5432 -U postgres -d postgres -XAtqc "$1"; }
# Timeouts short enough that a dead path is noticed in seconds, as the README
# tells users to set them.
db="host=$net.2 port=5432 user=postgres dbname=postgres connect_timeout=3 keepalives_idle=3 keepalives_interval=2 keepalives_count=2 tcp_user_timeout=6000"
in_host w1 "$controller" farm init --db "$db" >/dev/null

# The marketplace host: the simulator listens on its loopback; the host's
# address is forwarded there.
in_host market "$marketsim" --port 8080 >"$work/marketsim.out" 2>"$work/marketsim.log" &
in_host market sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.eth0.route_localnet=1
in_host market nft -f - <<EOF
table ip forward_in {
  chain prerouting { type nat hook prerouting priority -100; ip daddr $net.3 tcp dport 8080 dnat to 127.0.0.1:8080; }
}
EOF
origin="http://$net.3:8080"

lease=10
idle_poll=2
# A seat's connection string is $db unless a second argument gives one.
seat() {
  local host=$1 url=${2:-$db}
  mkdir -p "$work/$host/profile/temporary"
  in_host "$host" "$controller" farm work --db "$url" --account "acct-$host" --name "$host" --port 10061 \
    --lease "$lease" --idle-poll "$idle_poll" --retry-delay 1 --timeout 30 --login-check 2 \
    >"$work/$host/worker.log" 2>"$work/$host/worker.err" &
  for _ in $(seq 100); do grep -q "listening on" "$work/$host/worker.log" 2>/dev/null && break; sleep 0.1; done
  in_host "$host" env -u DISPLAY QT_QPA_PLATFORM=offscreen TMPDIR="$work/$host/profile/temporary" \
    "$agent" --controller-port 10061 --profile "$work/$host/profile" --search-origin "$origin" \
    --login-origin "$origin" >"$work/$host/agent.log" 2>&1 &
}
stop_seat() {
  local host=$1
  pids=$(ip netns pids "$run-$host" 2>/dev/null || true)
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
  sleep 0.5
}

# Waits until the query says "t"; false after $2 seconds.
eventually() {
  local query=$1 seconds=${2:-180}
  for _ in $(seq $((seconds * 5))); do
    [ "$(sql "$query" 2>/dev/null || true)" = t ] && return 0
    sleep 0.2
  done
  return 1
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f s", b - a }'; }

add_job() { in_host w1 "$controller" farm add --db "$db" --url "$origin/search?q=123" --pages "$pages" ${1:+--account "$1"}; }

# The simulator's items of each page, as ids in page order.
for page in $(seq "$pages"); do
  in_host market "$marketsim" --dump-items "q=123&page=$page" | jq -r '.[].id' | paste -sd, >"$work/truth-$page"
done

# "lost doubled" over the jobs given, from the workers' logs and the tables.
lost_and_doubled() {
  local jobs=$1 lost=0 doubled=0 told
  told=$(for host in w1 w2 w3; do
    [ -f "$work/$host/worker.log" ] &&
      sed -n "s/^\([0-9T:.+-]* \)\{0,1\}job \([0-9]*\) page \([0-9]*\)\/[0-9]*: .*/\2 \3 $host/p" "$work/$host/worker.log"
  done)
  while read -r job page host; do
    [ -n "$job" ] || continue
    case " $jobs " in *" $job "*) ;; *) continue ;; esac
    [ "$(sql "SELECT worker FROM farm.pages WHERE job_id = $job AND page = $page")" = "$host" ] || lost=$((lost + 1))
  done <<<"$told"
  doubled=$(awk 'NF { n[$1 " " $2]++ } END { d = 0; for (k in n) if (n[k] > 1) d++; print d }' <<<"$told")
  echo "$lost $doubled"
}

# Every page of each job stored once, with the simulator's items; else a line saying what is wrong.
check_truth() {
  local job page problems=""
  for job in $1; do
    [ "$(sql "SELECT state FROM farm.jobs WHERE id = $job")" = done ] || problems+=" job $job is not done;"
    [ "$(sql "SELECT count(DISTINCT page) || '/' || count(*) FROM farm.pages WHERE job_id = $job")" = "$pages/$pages" ] ||
      problems+=" job $job does not hold each of its $pages pages once;"
    for page in $(seq "$pages"); do
      [ "$(sql "SELECT string_agg(item_id, ',' ORDER BY position) FROM farm.items WHERE job_id = $job AND page = $page")" = \
        "$(cat "$work/truth-$page")" ] || problems+=" job $job page $page: items differ from the simulator's;"
    done
  done
  in_host w2 "$controller" farm status --db "$db" >"$work/status.txt" 2>&1 || problems+=" status failed;"
  echo "$problems"
}

results=()
record() { results+=("$1|$2|$3|$4|$5"); }
fail_case() {
  echo "farm-hosts: $1: $2" >&2
  for host in w1 w2 w3; do [ -f "$work/$host/worker.err" ] && { echo "--- $host" >&2; tail -n 15 "$work/$host/worker.err" >&2; }; done
  record "$1" "FAILED: $2" "-" "-" "-"
}
reset_farm() { sql "TRUNCATE farm.jobs, farm.workers CASCADE" >/dev/null; }

case_partition() {
  reset_farm
  seat w1; seat w2; seat w3
  eventually "SELECT count(*) = 3 FROM farm.workers WHERE state = 'idle'" 90 || { fail_case partition "the workers did not start"; return; }
  local first second victim cut healed moved
  first=$(add_job); second=$(add_job)
  eventually "SELECT count(*) >= 2 FROM farm.pages WHERE job_id = $first" || { fail_case partition "job $first did not start"; return; }
  victim=$(sql "SELECT lease_owner FROM farm.jobs WHERE id = $first")
  [ -n "$victim" ] || { fail_case partition "job $first has no holder"; return; }
  cut=$(now)
  in_host "$victim" nft -f - <<EOF
table inet partition {
  chain out { type filter hook output priority 0; ip daddr $net.2 drop; }
  chain in { type filter hook input priority 0; ip saddr $net.2 drop; }
}
EOF
  if ! eventually "SELECT claims >= 2 AND lease_owner <> '$victim' FROM farm.jobs WHERE id = $first" 60; then
    in_host "$victim" nft delete table inet partition
    fail_case partition "no other worker took job $first over"; return
  fi
  moved=$(now)
  eventually "SELECT count(*) > 0 FROM farm.pages WHERE job_id = $first AND worker <> '$victim'" 60 || true
  local stored
  stored=$(now)
  sleep "$(awk -v c="$cut" -v n="$(now)" 'BEGIN { s = 40 - (n - c); print (s > 0 ? s : 0) }')"
  in_host "$victim" nft delete table inet partition
  healed=$(now)
  eventually "SELECT count(*) = 2 FROM farm.jobs WHERE state = 'done'" || { fail_case partition "the jobs did not finish"; return; }
  # The cut-off worker is heard of again and idle, its late page refused once.
  eventually "SELECT state = 'idle' AND seen_at > now() - interval '15 seconds' FROM farm.workers WHERE name = '$victim'" 60 ||
    { fail_case partition "$victim did not come back after the partition"; return; }
  local refused problems counts
  refused=$(grep -c "not stored, the lease was lost" "$work/$victim/worker.err" || true)
  problems=$(check_truth "$first $second")
  [ "$refused" -le 1 ] || problems+=" $victim had $refused late writes refused (retried?);"
  counts=$(lost_and_doubled "$first $second")
  [ -z "$problems" ] || { fail_case partition "$problems"; return; }
  record partition "$victim cut off from the database for 40 s holding job $first; another worker claimed it $(since "$cut" "$moved") after the cut (lease $lease s + poll $idle_poll s) and stored its next page $(since "$cut" "$stored") after; $victim back $(since "$healed" "$(now)") after the heal, $refused late page refused by the fence" \
    "${counts% *}" "${counts#* }" "$(since "$cut" "$moved") to the job moving on"
  stop_seat w1; stop_seat w2; stop_seat w3
}

# vde_switch and wirefilter between host w3's link and the bridge, both ways.
slow_link() {
  local vde="$work/vde"
  mkdir -p "$vde"
  ip -n "$run-sw" link set h13 nomaster
  ip -n "$run-sw" link add br13 type bridge
  ip -n "$run-sw" link set br13 up
  ip -n "$run-sw" link set h13 master br13
  ip -n "$run-sw" tuntap add tapa13 mode tap
  ip -n "$run-sw" tuntap add tapb13 mode tap
  ip -n "$run-sw" link set tapa13 master br13 up
  ip -n "$run-sw" link set tapb13 master br0 up
  in_host sw vde_switch --daemon --hub --tap tapa13 --sock "$vde/switch" </dev/null >"$work/vde_switch.log" 2>&1
  in_host sw setsid -f sh -c "sleep infinity | wirefilter -v $vde/switch:tap://tapb13 -d 200+50 -l 5" \
    </dev/null >"$work/wirefilter.log" 2>&1
}

case_slow() {
  reset_farm
  slow_link
  local start elapsed
  start=$(now)
  until in_host w3 "$pgbin/psql" "$db" -XAtqc "SELECT 1" >/dev/null 2>&1; do
    [ "$(awk -v s="$start" -v n="$(now)" 'BEGIN { print (n - s > 30) }')" = 1 ] && { fail_case slow "w3 cannot reach the database"; return; }
  done
  start=$(now)
  for _ in 1 2 3 4 5; do in_host w3 "$pgbin/psql" "$db" -XAtqc "SELECT 1" >/dev/null 2>&1 || true; done
  elapsed=$(since "$start" "$(now)")
  # Over a slow, lossy link a connection takes several seconds.
  seat w1; seat w3 "${db/connect_timeout=3/connect_timeout=15}"
  eventually "SELECT count(*) = 2 FROM farm.workers WHERE state = 'idle'" 120 || { fail_case slow "the workers did not start"; return; }
  local clean slow problems counts rate_clean rate_slow
  clean=$(add_job acct-w1); slow=$(add_job acct-w3)
  eventually "SELECT count(*) = 2 FROM farm.jobs WHERE state = 'done'" 600 || { fail_case slow "the jobs did not finish"; return; }
  problems=$(check_truth "$clean $slow")
  counts=$(lost_and_doubled "$clean $slow")
  [ -z "$problems" ] || { fail_case slow "$problems"; return; }
  rate() { sql "SELECT round(60 * ($pages - 1) / extract(epoch FROM max(stored_at) - min(stored_at)), 1) FROM farm.pages WHERE job_id = $1"; }
  rate_clean=$(rate "$clean"); rate_slow=$(rate "$slow")
  record slow "w3's link 200 ms +- 50 ms each way, 5% loss (5 connect-and-query round trips: $elapsed): $rate_slow pages/min against $rate_clean on a clean host" \
    "${counts% *}" "${counts#* }" "none needed"
  stop_seat w1; stop_seat w3
}

case_dbkill() {
  reset_farm
  seat w1; seat w2
  eventually "SELECT count(*) = 2 FROM farm.workers WHERE state = 'idle'" 90 || { fail_case dbkill "the workers did not start"; return; }
  local first second before killed started resumed problems counts
  first=$(add_job); second=$(add_job)
  eventually "SELECT count(*) >= 3 FROM farm.pages" || { fail_case dbkill "the jobs did not start"; return; }
  killed=$(now)
  pids=$(ip netns pids "$run-db")
  kill -9 $pids
  while [ -n "$(ip netns pids "$run-db")" ]; do sleep 0.1; done
  # The killed server may linger as a zombie until PID 1 reaps it, which
  # its lock files' check takes for a live server; a host that restarts has no
  # such process.
  rm -f "$pgdir/data/postmaster.pid" "$pgdir"/.s.PGSQL.5432.lock
  for host in w1 w2; do
    for _ in $(seq 150); do grep -q "database connection lost" "$work/$host/worker.err" && break; sleep 0.2; done
  done
  start_database
  started=$(now)
  before=$(sql "SELECT count(*) FROM farm.pages")
  eventually "SELECT count(*) > $before FROM farm.pages" 120 || { fail_case dbkill "no page stored after the restart"; return; }
  resumed=$(now)
  eventually "SELECT count(*) = 2 FROM farm.jobs WHERE state = 'done'" || { fail_case dbkill "the jobs did not finish"; return; }
  problems=$(check_truth "$first $second")
  counts=$(lost_and_doubled "$first $second")
  [ -z "$problems" ] || { fail_case dbkill "$problems"; return; }
  record dbkill "the database host's server killed with -9 mid-run and started again $(since "$killed" "$started") later; both workers reconnected and finished their jobs" \
    "${counts% *}" "${counts#* }" "$(since "$started" "$resumed") from the restart to the next page stored"
  stop_seat w1; stop_seat w2
}

# Slow last: its link stays slow.
for name in partition dbkill slow; do
  case " ${cases[*]} " in *" $name "*) "case_$name" ;; esac
done

echo
echo "| fault | what happened | pages lost | pages doubled | time to recover |"
echo "|---|---|---|---|---|"
failed=0
for row in "${results[@]}"; do
  IFS='|' read -r name what lost doubled recover <<<"$row"
  echo "| $name | $what | $lost | $doubled | $recover |"
  case "$what" in FAILED*) failed=1 ;; esac
  [ "$lost" = 0 ] || [ "$lost" = - ] || failed=1
  [ "$doubled" = 0 ] || [ "$doubled" = - ] || failed=1
done
exit $failed
