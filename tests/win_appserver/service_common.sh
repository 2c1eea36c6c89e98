# Sourced by the tests of the server as a Windows service under Wine, after wine-env.sh:
# the service manager's answers without carriage returns, and waiting on the service's log
# (the file named by `service_log`).
sc() { "$KW_WINE" sc "$@" 2>/dev/null | tr -d '\r'; }
# Waits up to 30 s for the log to hold `count` lines matching `pattern`.
wait_log() {
  local pattern=$1 count=$2
  for _ in $(seq 300); do
    (($(grep -c "$pattern" "$service_log" 2>/dev/null || true) >= count)) && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 10 s for the service manager to report `name` in `state`: the service writes
# its "listening on" line just before it tells the manager it runs.
wait_state() {
  local name=$1 state=$2
  for _ in $(seq 100); do
    sc query "$name" | grep -q "$state" && return 0
    sleep 0.1
  done
  return 1
}
