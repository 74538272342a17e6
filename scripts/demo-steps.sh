# Steps the demo scripts share; sourced by them, from the repository's root,
# after they have set `bin` (the build's folder) and `pids` (what cleanup stops).

# Holds folder $2 (made when missing) for this run alone, until it and the
# programs it starts end: a second run of the same demo at the same time stops
# here, before it touches the first run's browser profiles, logs or pages. It
# waits a few seconds for the last processes of a run that has just ended.
# $1 names the script.
hold_work_folder() {
  local script=$1 folder=$2
  mkdir -p "$folder"
  exec 8<"$folder"
  if ! flock -w 5 8; then
    echo "$script: another run is using $folder (its browser profile, logs and pages): wait for it to end" >&2
    exit 1
  fi
}

# Installs what is missing and builds the agent, the controller and the
# simulator; with DEMO_BUILD_DIR set, the programs of that build are used as
# they are.
build_programs() {
  [ -z "${DEMO_BUILD_DIR:-}" ] || return 0
  bash scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target agent controller marketsim >/dev/null
}

# Prints the first line of file $1 that sed expression $2 prints (with -n),
# waiting up to 10 s for it; nothing when none came.
first_match() {
  local file=$1 expression=$2 found=""
  for _ in $(seq 1 100); do
    found=$(sed -n "$expression" "$file" 2>/dev/null | head -n 1)
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found"
}

# Starts the marketplace simulator on a free port, with the options after
# $2, its output in folder $2, and sets `origin` to the address it prints
# first; $1 names the script in messages.
start_simulator() {
  local script=$1 work=$2
  shift 2
  "$bin/marketsim/marketsim" --port 0 "$@" >"$work/marketsim.out" 2>"$work/marketsim.log" &
  pids+=($!)
  origin=$(first_match "$work/marketsim.out" 1p)
  [ -n "$origin" ] || { echo "$script: the marketplace simulator did not start (see $work/marketsim.log)" >&2; exit 1; }
  echo "marketplace simulator at $origin"
}

# Starts a farm worker for account $2 on a free port, its log in file $3,
# then (once it listens) an agent with its browser profile in folder $4 and
# its log in file $5 that connects to it and reads the simulator at
# `origin`; sets `agent_port` to the worker's port. $1 names the script.
start_worker_and_agent() {
  local script=$1 account=$2 worker_log=$3 profile=$4 agent_log=$5
  "$bin/controller/controller" farm work --db "$db" --account "$account" --port 0 >"$worker_log" 2>&1 &
  pids+=($!)
  agent_port=$(first_match "$worker_log" 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p')
  [ -n "$agent_port" ] || { echo "$script: the worker for $account did not start:" >&2; cat "$worker_log" >&2; exit 1; }
  "$bin/agent/app/agent" --controller-port "$agent_port" --profile "$profile" \
    --search-origin "$origin" --login-origin "$origin" >"$agent_log" 2>&1 &
  pids+=($!)
}

# Starts a throwaway PostgreSQL in a folder of its own under /tmp (as the
# package's "postgres" user when run as root: the server refuses root), on a
# Unix socket only, with its initdb log in folder $1, and creates the farm's
# tables. Sets `db` (the connection string), `pgbin`, `pgdir` and
# `as_server_user`; stop_postgres stops it and removes the folder.
start_postgres() {
  local work=$1
  pgbin=$(pg_config --bindir)
  pgdir=$(mktemp -d /tmp/demo-pg-XXXXXX)
  as_server_user() { "$@"; }
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$pgdir"
    as_server_user() { runuser -u postgres -- "$@"; }
  fi
  as_server_user "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres -E UTF8 --locale=C >"$work/initdb.log"
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >>"$pgdir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$pgdir'
port = $port
CONF
  as_server_user "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w start >/dev/null
  db="host=$pgdir port=$port user=postgres dbname=postgres"
  echo "PostgreSQL on $pgdir (port $port)"
  "$bin/controller/controller" farm init --db "$db"
}

stop_postgres() {
  [ -n "${pgdir:-}" ] || return 0
  as_server_user "$pgbin/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}

# Stops every process in `pids` and waits for them, then the database: the
# workers go first, as on SIGTERM each gives its job back and leaves.
stop_farm() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  stop_postgres
}
