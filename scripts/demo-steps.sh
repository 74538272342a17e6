# Steps the demo scripts share; sourced by them, from the repository's root,
# after they have set `bin` (the build's folder) and `pids` (what cleanup stops).

# Installs what is missing and builds the agent, the controller and the
# simulator; with DEMO_BUILD_DIR set, the programs of that build are used as
# they are.
build_programs() {
  [ -z "${DEMO_BUILD_DIR:-}" ] || return 0
  bash scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target agent controller marketsim >/dev/null
}

# Starts the marketplace simulator on a free port with its output in folder
# $2, and sets `origin` to the address it prints first; $1 names the script
# in messages.
start_simulator() {
  local script=$1 work=$2
  "$bin/marketsim/marketsim" --port 0 >"$work/marketsim.out" 2>"$work/marketsim.log" &
  pids+=($!)
  origin=""
  for _ in $(seq 1 100); do
    origin=$(head -n 1 "$work/marketsim.out" 2>/dev/null || true)
    [ -n "$origin" ] && break
    sleep 0.1
  done
  [ -n "$origin" ] || { echo "$script: the marketplace simulator did not start (see $work/marketsim.log)" >&2; exit 1; }
  echo "marketplace simulator at $origin"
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
