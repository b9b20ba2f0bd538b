#!/usr/bin/env bash
# What live reload costs static files: Zorvane as it was before live reload (a baseline built from
# a git revision), Zorvane with live reload off, and with it on while 200 pages hold its event
# stream. The three run side by side; rounds alternate them and the median of each is compared.
# Usage: bash bench/live.sh [seconds-per-run] [baseline revision] [rounds]
# The baseline is built once into build-baseline/<revision>/ and kept for later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds=${1:-5}
revision=${2:-$(git log --format=%h -1 --grep='^Live reload: a watcher')^}
rounds=${3:-3}

bench_prepare
base_rev=$(git rev-parse --short "$revision")
base_dir=build-baseline/$base_rev
if [ ! -x "$base_dir/build/zorvane" ]; then
  echo "Building the baseline $base_rev into $base_dir (once) ..."
  rm -rf "$base_dir"; mkdir -p "$base_dir"
  git archive "$base_rev" | tar -x -C "$base_dir"
  cmake -S "$base_dir" -B "$base_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_TESTS=OFF >/dev/null
  cmake --build "$base_dir/build" >/dev/null
fi

mkdir -p "$work/www"
head -c 1024 /dev/urandom >"$work/www/1k.bin"
printf '<!doctype html><html><body><p>page</p></body></html>\n' >"$work/www/index.html"

declare -A port pid
start() {  # name program [flags...]
  local name=$1 program=$2; shift 2
  port[$name]=$(free_port)
  XDG_RUNTIME_DIR="$work" "$program" --console --host 127.0.0.1 --port "${port[$name]}" --root "$work/www" \
    --no-request-log "$@" >/dev/null 2>&1 &
  pids+=($!); pid[$name]=$!
  wait_port "${port[$name]}"
}
start baseline "$base_dir/build/zorvane"
start off build-bench/zorvane
start live build-bench/zorvane --live

# 200 open pages: each holds the event stream and reads what comes.
python3 - "${port[live]}" 200 <<'PY' &
import selectors, socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
sel = selectors.DefaultSelector()
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /__zorvane/live HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
    sel.register(s, selectors.EVENT_READ)
while True:
    for key, _ in sel.select():
        if not key.fileobj.recv(4096):
            sel.unregister(key.fileobj)
PY
pids+=($!)
sleep 1
open=$(ss -Htn state established "( sport = :${port[live]} )" | wc -l)
echo "Live reload on: $open event streams open"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-14s %-9s %s\n' test server 'requests/s of each round'
for run in "1k.bin 1" "1k.bin 10" "index.html 10"; do
  set -- $run
  declare -A all=([baseline]="" [off]="" [live]="")
  for _ in $(seq "$rounds"); do
    for name in baseline off live; do
      read -r r _ _ _ <<<"$(run_wrk "http://127.0.0.1:${port[$name]}/$1" "$2" "$seconds")"
      all[$name]+="$r "
    done
  done
  declare -A med
  for name in baseline off live; do
    med[$name]=$(tr ' ' '\n' <<<"${all[$name]}" | grep . | median)
    printf '%-14s %-9s %s(median %s)\n' "$1 x$2" "$name" "${all[$name]}" "${med[$name]}"
  done
  printf '%-14s ratio off/baseline %s, live/off %s\n' "" "$(ratio "${med[off]}" "${med[baseline]}")" \
    "$(ratio "${med[live]}" "${med[off]}")"
done
