#!/usr/bin/env bash
# The whole tool as a user meets it: the real brv and brv-monitor-sim inside a private
# network namespace whose lo carries the monitor's address, so the app talks to its real,
# unchanged endpoint and nothing leaves the machine. The driver (e2e.py) works the app
# through its accessibility tree and writes a screenshot of each step.
#
#     tests/e2e/run_e2e.sh BIN_DIR OUT_DIR [DRIVER]      (DRIVER: e2e.py unless named)
# Exits 77 (skipped) where network namespaces cannot be made.
set -euo pipefail
bin=$(realpath "$1")
out=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
driver=${3:-e2e.py}

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making a network namespace needs root"
command -v ip >/dev/null || skip "iproute2 is not installed"
for tool in Xvfb dbus-run-session xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done

ns="brv-e2e-$$"
ip netns add "$ns" 2>/dev/null || skip "network namespaces are unavailable here"
trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
ip netns exec "$ns" ip link set lo up
ip netns exec "$ns" ip addr add 192.168.10.1/32 dev lo

mkdir -p "$out"
ip netns exec "$ns" dbus-run-session -- /usr/bin/python3 "$here/$driver" "$bin" "$out"
