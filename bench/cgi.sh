#!/usr/bin/env bash
# CGI programs: Zorvane against lighttpd's mod_cgi on the same shell and Perl hello scripts,
# Connection: close. Usage: bash bench/cgi.sh [seconds-per-run]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds=${1:-10}

bench_prepare

mkdir -p "$work/www"
printf '%s\n' "printf 'Content-Type: text/plain\\r\\n\\r\\nHello, world\\n'" >"$work/www/hello.sh"
printf '%s\n' 'print "Content-Type: text/plain\r\n\r\nHello, world\n";' >"$work/www/hello.pl"
chmod 755 "$work/www" "$work/www"/*

zport=$(free_port); lport=$(free_port)

# The shipped cfg/cgi.txt runs .sh with sh and .pl with perl.
# Its own lock directory: a Zorvane the user has running does not turn this copy away.
XDG_RUNTIME_DIR="$work" build-bench/zorvane --console --host 127.0.0.1 --port "$zport" --root "$work/www" >/dev/null 2>&1 &
pids+=($!); zpid=$!

cat >"$work/lighttpd.conf" <<CONF
server.modules = ("mod_cgi")
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $lport
server.errorlog = "$work/lighttpd-error.log"
server.max-connections = 1024
cgi.assign = (".sh" => "$(command -v sh)", ".pl" => "$(command -v perl)")
CONF
lighttpd -D -f "$work/lighttpd.conf" &
pids+=($!); lpid=$!

wait_port "$zport"; wait_port "$lport"
for port in "$zport" "$lport"; do
  for script in hello.sh hello.pl; do
    body=$(curl -s "http://127.0.0.1:$port/$script")
    [ "$body" = "Hello, world" ] || { echo "127.0.0.1:$port/$script answered: $body" >&2; exit 1; }
  done
done

printf '%-22s %-9s %12s %10s %10s\n' test server 'requests/s' p99 'peak RSS'
for run in "hello.sh 1" "hello.sh 10" "hello.pl 1" "hello.pl 10"; do
  set -- $run
  declare -A rps=()
  for server in zorvane lighttpd; do
    case $server in zorvane) port=$zport pid=$zpid ;; lighttpd) port=$lport pid=$lpid ;; esac
    read -r r p _ <<<"$(run_wrk "http://127.0.0.1:$port/$1" "$2" "$seconds")"
    rps[$server]=$r
    printf '%-22s %-9s %12s %10s %9sK\n' "$1, $2 conn" "$server" "$r" "$p" "$(peak_rss_kb "$pid")"
  done
  printf '%-22s ratio Zorvane/lighttpd %s\n' "" "$(ratio "${rps[zorvane]}" "${rps[lighttpd]}")"
done
