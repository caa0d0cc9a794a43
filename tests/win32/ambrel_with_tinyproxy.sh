#!/usr/bin/env bash
# Runs a command with tinyproxy listening on a free loopback port, named to
# the command by AMBREL_TEST_GATE_PORT; stops it afterwards. Without
# tinyproxy the command runs alone (its gate test then skips).
#   ambrel_with_tinyproxy.sh COMMAND [ARGS...]
set -u
tinyproxy=$(command -v tinyproxy || ls /usr/bin/tinyproxy /usr/sbin/tinyproxy 2>/dev/null | head -1)
pid=
dir=
if [ -n "$tinyproxy" ]; then
  dir=$(mktemp -d)
  for attempt in 1 2 3; do
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    {
      echo "Port $port"; echo "Listen 127.0.0.1"; echo "Timeout 30"; echo "Allow 127.0.0.1"
      echo "MaxClients 8"; echo "LogLevel Critical"
      # Real root drops to nobody; root of a user namespace (the i386 Wine
      # runner's) cannot change its group and stays as it is.
      if [ "$(id -u)" = 0 ] && awk '$1 == 0 && $2 == 0 && $3 == 4294967295 { found = 1 } END { exit !found }' /proc/self/uid_map; then
        echo "User nobody"; echo "Group nogroup"
      fi
    } >"$dir/tinyproxy.conf"
    "$tinyproxy" -d -c "$dir/tinyproxy.conf" </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do  # at most 10 s
      # Listening, and still there once it has dropped its rights.
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && sleep 0.3 && kill -0 "$pid" 2>/dev/null; then
        export AMBREL_TEST_GATE_PORT=$port
        break 2
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    pid=
  done
fi
"$@"
status=$?
if [ -n "$pid" ]; then
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
fi
[ -n "$dir" ] && rm -rf "$dir"
exit $status
