#!/usr/bin/env bash
# Starts (start FILE) or stops (stop FILE) the X server of the window tests. Xvfb picks a free display
# number itself (-displayfd); FILE receives ":N" and FILE.pid the server's process id.
set -euo pipefail
action=$1
file=$2
case "$action" in
start)
  rm -f "$file" "$file.pid"
  command -v Xvfb >/dev/null || { echo "Xvfb is not installed (cmake/install-deps.sh installs it)" >&2; exit 1; }
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 3>"$file.number" &
  echo $! > "$file.pid"
  for _ in $(seq 1 100); do
    if [ -s "$file.number" ]; then
      echo ":$(head -n1 "$file.number")" > "$file"
      exit 0
    fi
    sleep 0.05
  done
  echo "Xvfb did not start" >&2
  kill "$(cat "$file.pid")" 2>/dev/null || true
  exit 1
  ;;
stop)
  if [ -f "$file.pid" ]; then
    kill "$(cat "$file.pid")" 2>/dev/null || true
  fi
  rm -f "$file" "$file.pid" "$file.number"
  ;;
esac
