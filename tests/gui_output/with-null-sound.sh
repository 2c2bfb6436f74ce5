#!/usr/bin/env bash
# with-null-sound.sh COMMAND...: runs COMMAND on a desktop whose sound output is real but leads
# nowhere: a sound server of its own, on a private socket, whose only output is a null sink. The
# player's sound then plays as on a desktop with speakers.
set -euo pipefail
dir=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
cat >"$dir/null.pa" <<CONFIG
load-module module-null-sink sink_name=nowhere
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
set-default-sink nowhere
CONFIG
HOME=$dir XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$dir pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --disallow-exit --disable-shm=yes -F "$dir/null.pa" >"$dir/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -S "$dir/native" ] && break; sleep 0.05; done
if [ ! -S "$dir/native" ]; then
  echo "with-null-sound.sh: the sound server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
PULSE_SERVER=unix:$dir/native "$@"
