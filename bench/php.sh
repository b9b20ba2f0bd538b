#!/usr/bin/env bash
# PHP: Zorvane (PHP engine processes) against nginx with php-fpm (Debian's default pool, FastCGI
# on a unix socket) and against PHP's built-in web server, Connection: close, on the same files:
#   - Adminer's login page (Debian's package adminer) at 1 and 4 connections,
#   - hello.php at 1 and 10 connections,
#   - a script that waits 0.2 s, at 10 connections (ten such scripts at once),
#   - a 1 MiB form body posted to a PHP page that reads it, at 4 connections.
# Prints requests per second, p99 latency and the peak RSS of all processes of each server, and
# the ratios Zorvane / each peer.
# Usage: bash bench/php.sh [seconds-per-run]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds=${1:-10}

bench_prepare

mkdir -p "$work/www" "$work/sessions"
chmod 755 "$work/www"
chmod 1777 "$work/sessions"
printf '<?php echo "Hello, world!\\n";\n' >"$work/www/hello.php"
printf '<?php usleep(200000); echo "slept\\n";\n' >"$work/www/sleep.php"
printf '<?php echo strlen($_POST["data"] ?? ""), "\\n";\n' >"$work/www/form.php"
# A form of 1 MiB: "data=" and letters, sent by wrk with every request.
cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "data=" .. string.rep("x", 1048576 - 5)
LUA
{ printf 'data='; head -c 1048571 /dev/zero | tr '\0' x; } >"$work/form.txt"
cp /usr/share/adminer/adminer.php "$work/www/adminer.php"
chmod 644 "$work/www/"*.php

# Peak resident set size in KiB of a process and all its descendants (engines are grandchildren).
peak_rss_tree_kb() {
  local total=0 pid hwm
  for pid in $(descendants "$1"); do
    hwm=$(awk '/VmHWM/ {print $2}' /proc/"$pid"/status 2>/dev/null || echo 0)
    total=$((total + ${hwm:-0}))
  done
  echo "$total"
}
descendants() {
  echo "$1"
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do descendants "$child"; done
}

zport=$(free_port); nport=$(free_port); sport=$(free_port)

# Every Adminer request starts a session. The peers get an empty folder; Zorvane keeps its sessions
# beside the program (build-bench/tmp/sessions), emptied of earlier runs' files so that no run pays for
# the one before.
find build-bench/tmp/sessions -name 'sess_*' -delete 2>/dev/null || true

# Its own lock directory: a Zorvane the user has running does not turn this copy away.
XDG_RUNTIME_DIR="$work" build-bench/zorvane --console --host 127.0.0.1 --port "$zport" --root "$work/www" >/dev/null 2>&1 &
pids+=($!); zpid=$!

# Debian's default pool (pool.d/www.conf): dynamic, 5 children at most, 2 at start.
fpm=$(command -v php-fpm8.2 || echo /usr/sbin/php-fpm8.2)
cat >"$work/php-fpm.conf" <<CONF
[global]
pid = $work/php-fpm.pid
error_log = $work/php-fpm-error.log
daemonize = no

[bench]
listen = $work/php-fpm.sock
listen.mode = 0666
pm = dynamic
pm.max_children = 5
pm.start_servers = 2
pm.min_spare_servers = 1
pm.max_spare_servers = 3
php_value[session.save_path] = $work/sessions
CONF
root_flag=()
[ "$(id -u)" -eq 0 ] && root_flag=(-R)
"$fpm" -F "${root_flag[@]}" -y "$work/php-fpm.conf" &
pids+=($!); fpid=$!

cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_max_body_size 8m;
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
    location ~ \.php\$ {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_pass unix:$work/php-fpm.sock;
    }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!); npid=$!

(cd "$work/www" && exec php8.2 -d session.save_path="$work/sessions" -S "127.0.0.1:$sport" >/dev/null 2>&1) &
pids+=($!); spid=$!

wait_port "$zport"; wait_port "$nport"; wait_port "$sport"
for port in $zport $nport $sport; do
  # php-fpm may open its socket a moment after nginx listens.
  for _ in $(seq 50); do
    [ "$(curl -s "http://127.0.0.1:$port/hello.php")" = "Hello, world!" ] && break
    sleep 0.1
  done
  body=$(curl -s "http://127.0.0.1:$port/hello.php")
  [ "$body" = "Hello, world!" ] || { echo "port $port answered '$body'" >&2; exit 1; }
  posted=$(curl -s --data-binary @"$work/form.txt" -H 'Content-Type: application/x-www-form-urlencoded' \
    "http://127.0.0.1:$port/form.php")
  [ "$posted" = 1048571 ] || { echo "port $port took the 1 MiB form as '$posted'" >&2; exit 1; }
  page=$(curl -s -D - "http://127.0.0.1:$port/adminer.php")
  grep -q 'auth\[username\]' <<<"$page" ||
    { echo "port $port shows no Adminer login form:" >&2; head -c 2000 <<<"$page" >&2; exit 1; }
done

echo "load before the runs: $(uptime)"
printf '%-18s %-13s %12s %10s %10s\n' test server 'requests/s' p99 'peak RSS'
declare -A rps
run() {  # name path connections [wrk script]
  local name=$1 path=$2 connections=$3 script=${4:-} server port r p rss
  for server in zorvane nginx+php-fpm php-S; do
    case $server in
      zorvane) port=$zport ;;
      nginx+php-fpm) port=$nport ;;
      php-S) port=$sport ;;
    esac
    read -r r p _ <<<"$(run_wrk "http://127.0.0.1:$port$path" "$connections" "$seconds" "$script")"
    rps[$server]=$r
    case $server in
      zorvane) rss=$(peak_rss_tree_kb "$zpid") ;;
      nginx+php-fpm) rss=$(( $(peak_rss_tree_kb "$fpid") + $(peak_rss_tree_kb "$npid") )) ;;
      php-S) rss=$(peak_rss_tree_kb "$spid") ;;
    esac
    printf '%-18s %-13s %12s %10s %9sK\n' "$name x$connections" "$server" "$r" "$p" "$rss"
  done
  printf '%-18s ratio Zorvane/nginx+php-fpm %s, Zorvane/php -S %s\n' "" \
    "$(ratio "${rps[zorvane]}" "${rps[nginx+php-fpm]}")" "$(ratio "${rps[zorvane]}" "${rps[php-S]}")"
}
run adminer /adminer.php 1
run adminer /adminer.php 4
run hello.php /hello.php 1
run hello.php /hello.php 10
run sleep-0.2s /sleep.php 10
run post-1MiB /form.php 4 "$work/post.lua"
echo "load after the runs: $(uptime)"
find build-bench/tmp/sessions -name 'sess_*' -delete 2>/dev/null || true
