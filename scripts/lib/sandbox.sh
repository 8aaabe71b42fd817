# Shared by the scripts that run the quickstart or a load against a local sandbox; sourced,
# not run. The caller sets `work` (a scratch folder it removes) and `token`.

sandbox_pid=

# Starts the sandbox binary ($1, then any flags of its own) on a free port of 127.0.0.1 with
# a fresh data folder under $work, and waits until it says where it listens: sets
# sandbox_pid, address and certificate, or says why on standard error and returns 1.
start_sandbox() {
  local binary=$1
  shift
  ORVANT_SANDBOX_TOKEN=$token "$binary" --port 0 --data-dir "$work/sandbox" "$@" \
    >"$work/sandbox.out" 2>"$work/sandbox.log" &
  sandbox_pid=$!
  local _
  for _ in $(seq 300); do
    grep -q '^orvant-sandbox certificate: ' "$work/sandbox.out" && break
    if ! kill -0 "$sandbox_pid" 2>/dev/null; then
      echo "orvant-sandbox ended before it was ready: $(tail -n 5 "$work/sandbox.log")" >&2
      return 1
    fi
    sleep 0.1
  done
  address=$(sed -n 's/^orvant-sandbox listening on //p' "$work/sandbox.out")
  certificate=$(sed -n 's/^orvant-sandbox certificate: //p' "$work/sandbox.out")
  if [[ -z $address || -z $certificate ]]; then
    echo "orvant-sandbox did not say where it listens" >&2
    return 1
  fi
}

# Stops the sandbox if one is running; for the scripts' exit traps.
stop_sandbox() {
  if [[ -n $sandbox_pid ]]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
    sandbox_pid=
  fi
}
