# Steps the demo scripts share; sourced by them, from the repository's root,
# after they have set `bin` (the build's folder) and `pids` (what cleanup stops).

# Installs what is missing and builds the agent, the controller and the simulator.
build_programs() {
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
