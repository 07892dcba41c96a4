#!/usr/bin/env bash
# Runs test_secret_store on a private session bus with a temporary HOME, so that neither
# the user's keyring nor their bus is touched.
#   absent    nothing owns the Secret Service name
#   refusing  gnome-keyring-daemon with no keyring and no prompter: it refuses every write
#   present   gnome-keyring-daemon with a fresh keyring, unlocked
# Exits 77 (skipped) when the tools for a mode are missing.
set -u
mode=$1
test_bin=$2
command -v dbus-run-session >/dev/null || exit 77
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A session bus that starts no service on demand: only what the test starts answers.
bare=$home/bare-session.conf
cat >"$bare" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
unset DISPLAY WAYLAND_DISPLAY

case $mode in
absent)
  exec dbus-run-session --config-file="$bare" -- env BRV_SECRET_STORE=absent "$test_bin" ;;
refusing)
  # gnome-keyring with no keyring yet and no way to prompt for one: every write is refused.
  command -v gnome-keyring-daemon >/dev/null || exit 77
  exec dbus-run-session --config-file="$bare" -- bash -c '
    eval "$(gnome-keyring-daemon --start --components=secrets)"
    BRV_SECRET_STORE=refusing "$1"; rc=$?
    [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID"
    exit $rc' _ "$test_bin" ;;
present)
  command -v gnome-keyring-daemon >/dev/null || exit 77
  exec dbus-run-session --config-file="$bare" -- bash -c '
    eval "$(printf "test-keyring" | gnome-keyring-daemon --unlock --components=secrets)"
    eval "$(gnome-keyring-daemon --start --components=secrets)"
    BRV_SECRET_STORE=present "$1"; rc=$?
    [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID"
    exit $rc' _ "$test_bin" ;;
*)
  echo "unknown mode $mode" >&2; exit 2 ;;
esac
