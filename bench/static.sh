#!/usr/bin/env bash
# Static files: Zorvane against lighttpd and nginx on the same files, Connection: close.
# Usage: [ZORVANE_BENCH_MODE=console|quiet|dialog] bash bench/static.sh [seconds-per-run]
# How Zorvane runs: "console" (the default) is console mode with its line per request, "quiet" is
# console mode with --no-request-log, "dialog" is the desktop program started with -autostart on
# Qt's offscreen platform, its request list filling as it serves.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds=${1:-10}
mode=${ZORVANE_BENCH_MODE:-console}
case $mode in
  console) mode_text="console mode, one line per request" ;;
  quiet) mode_text="console mode with --no-request-log" ;;
  dialog) mode_text="desktop dialog with its request list, Qt offscreen" ;;
  *) echo "ZORVANE_BENCH_MODE must be console, quiet or dialog, not '$mode'" >&2; exit 2 ;;
esac

bench_prepare

mkdir -p "$work/www"
head -c 1024 /dev/urandom >"$work/www/1k.bin"
head -c 65536 /dev/urandom >"$work/www/64k.bin"
head -c 1073741824 /dev/urandom >"$work/www/1g.bin"

zport=$(free_port); lport=$(free_port); nport=$(free_port)

# Its own lock directory: a Zorvane the user has running does not turn this copy away.
case $mode in
  console | quiet)
    quiet=(); [ "$mode" = quiet ] && quiet=(--no-request-log)
    XDG_RUNTIME_DIR="$work" build-bench/zorvane --console --host 127.0.0.1 --port "$zport" --root "$work/www" \
      "${quiet[@]}" >/dev/null 2>&1 &
    ;;
  dialog)
    # A copy of the program of its own, as it reads cfg/init.txt beside itself; its settings,
    # lock and autostart entry stay in the scratch folder.
    mkdir -p "$work/app" "$work/home" "$work/config" "$work/runtime"
    chmod 700 "$work/runtime"
    cp -r build-bench/zorvane build-bench/zorvane-desktop.so build-bench/zorvane.png build-bench/cfg build-bench/www "$work/app/"
    printf 'httpHost=127.0.0.1\nhttpPort=%s\ndocPath=%s\n' "$zport" "$work/www" >"$work/app/cfg/init.txt"
    DISPLAY=:0 QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
      XDG_RUNTIME_DIR="$work/runtime" "$work/app/zorvane" -autostart >/dev/null 2>&1 &
    ;;
esac
pids+=($!); zpid=$!

cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $lport
server.errorlog = "$work/lighttpd-error.log"
server.max-connections = 1024
mimetype.assign = (".bin" => "application/octet-stream")
CONF
lighttpd -D -f "$work/lighttpd.conf" &
pids+=($!); lpid=$!

cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!); npid=$!

wait_port "$zport"; wait_port "$lport"; wait_port "$nport"

echo "Zorvane: $mode_text (ZORVANE_BENCH_MODE=$mode)"
# CPU and switches per request count the server's process, its threads and its children.
printf '%-22s %-9s %12s %10s %10s %10s %10s %10s\n' test server 'requests/s' p99 'MB/s' 'peak RSS' 'CPU us/req' 'cs/req'
declare -A rps cpu
for run in "1k.bin 1" "1k.bin 10" "1k.bin 50" "64k.bin 10"; do
  set -- $run
  for server in zorvane lighttpd nginx; do
    case $server in zorvane) port=$zport pid=$zpid ;; lighttpd) port=$lport pid=$lpid ;; nginx) port=$nport pid=$npid ;; esac
    before=$(proc_usage "$pid")
    read -r r p m n <<<"$(run_wrk "http://127.0.0.1:$port/$1" "$2" "$seconds")"
    read -r c s <<<"$(per_request "$before" "$(proc_usage "$pid")" "$n")"
    rps[$server]=$r; cpu[$server]=$c
    printf '%-22s %-9s %12s %10s %10s %9sK %10s %10s\n' "$1 x$2 conn" "$server" "$r" "$p" "$m" "$(peak_rss_kb "$pid")" "$c" "$s"
  done
  printf '%-22s ratio Zorvane/lighttpd %s, Zorvane/nginx %s; CPU per request Zorvane/nginx %s\n' "" \
    "$(ratio "${rps[zorvane]}" "${rps[lighttpd]}")" "$(ratio "${rps[zorvane]}" "${rps[nginx]}")" \
    "$(ratio "${cpu[zorvane]}" "${cpu[nginx]}")"
done

echo
# Read once before the first download, so that no server pays for bringing the new file into
# the page cache (Zorvane, first in the loop, did).
cat "$work/www/1g.bin" >/dev/null
printf '%-22s %-9s %12s\n' test server 'MB/s'
declare -A mbs
for server in zorvane lighttpd nginx; do
  case $server in zorvane) port=$zport pid=$zpid ;; lighttpd) port=$lport pid=$lpid ;; nginx) port=$nport pid=$npid ;; esac
  speed=$(curl -s -o /dev/null -H 'Connection: close' -w '%{speed_download}' "http://127.0.0.1:$port/1g.bin")
  mbs[$server]=$(awk -v s="$speed" 'BEGIN { printf "%.1f", s / 1048576 }')
  printf '%-22s %-9s %12s %9sK\n' "1 GiB download (curl)" "$server" "${mbs[$server]}" "$(peak_rss_kb "$pid")"
done
printf '%-22s ratio Zorvane/lighttpd %s, Zorvane/nginx %s\n' "" \
  "$(ratio "${mbs[zorvane]}" "${mbs[lighttpd]}")" "$(ratio "${mbs[zorvane]}" "${mbs[nginx]}")"
